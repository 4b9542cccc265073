import QtQuick
import QtTest
import Zelto

// The rooms screen's view logic: the actions' 330-pixel breakpoint (also through the empty
// view's margins), the list's 360-pixel margins, which body shows for which rooms state, and
// the room row's badge, status line and dots.
TestCase {
    id: testCase
    name: "RoomsViews"
    when: windowShown
    visible: true // the rows and dots under test report their visibility
    width: 800
    height: 700

    Component { id: actionsComponent; RoomsActions {} }
    Component { id: emptyComponent; RoomsEmptyView { height: 600 } }
    Component { id: listComponent; RoomsList { height: 600 } }
    Component { id: bodyComponent; RoomsBody { width: 400; height: 600 } }
    Component { id: itemComponent; RoomItem { width: 360 } }
    Component { id: avatarComponent; UserAvatar {} }

    function room(fields) {
        const r = { code: "c1", displayName: "Комната", displayAvatar: "", type: "group",
                    isOnline: false, unreadCount: 0 }
        for (const k in fields)
            r[k] = fields[k]
        return r
    }

    function shownActions(actions) {
        const names = ["rowCreate", "rowJoin", "rowDirect", "columnCreate", "columnJoin", "columnDirect"]
        const shown = []
        for (const n of names) {
            const a = findChild(actions, n)
            if (a.visible)
                shown.push(a)
        }
        return shown
    }

    function test_actionsBreakpoint_data() {
        return [
            { tag: "329 stacked", width: 329, stacked: true,
              labels: ["Создать комнату", "Присоединиться", "Написать сообщение"] },
            { tag: "330 row", width: 330, stacked: false, labels: ["Создать", "Войти", "ЛС"] },
            { tag: "200 stacked", width: 200, stacked: true,
              labels: ["Создать комнату", "Присоединиться", "Написать сообщение"] },
            { tag: "700 row", width: 700, stacked: false, labels: ["Создать", "Войти", "ЛС"] },
        ]
    }

    function test_actionsBreakpoint(data) {
        const actions = createTemporaryObject(actionsComponent, testCase, { width: data.width })
        verify(actions)
        const shown = shownActions(actions)
        compare(shown.length, 3)
        compare(shown.map(a => a.label), data.labels)
        for (let i = 1; i < 3; ++i) {
            const prev = shown[i - 1], cur = shown[i]
            if (data.stacked) {
                compare(cur.x, prev.x)
                compare(cur.width, data.width)
                compare(cur.y, prev.y + prev.height + 10)
            } else {
                compare(cur.y, prev.y)
                fuzzyCompare(cur.width, (data.width - 20) / 3, 0.01)
                fuzzyCompare(cur.x, prev.x + prev.width + 10, 0.01)
            }
        }
        compare(actions.height, data.stacked ? 3 * shown[0].height + 20 : shown[0].height)
    }

    // Side by side, the three labels are drawn at one size, each whole: at 400 pixels of window
    // (344 for the actions inside the empty view's margins) "Создать" is no smaller than "ЛС".
    function test_actionsLabelsOneSize_data() {
        return [
            { tag: "330", width: 330, names: ["rowCreate", "rowJoin", "rowDirect"] },
            { tag: "344 (400 window)", width: 344, names: ["rowCreate", "rowJoin", "rowDirect"] },
            { tag: "700", width: 700, names: ["rowCreate", "rowJoin", "rowDirect"] },
            { tag: "250 stacked", width: 250, names: ["columnCreate", "columnJoin", "columnDirect"] },
        ]
    }

    function test_actionsLabelsOneSize(data) {
        const actions = createTemporaryObject(actionsComponent, testCase, { width: data.width })
        verify(actions)
        const labels = data.names.map(n => findChild(findChild(actions, n), "label"))
        for (const label of labels) {
            verify(label)
            verify(!label.truncated, label.text + " is cut")
            verify(label.contentWidth <= label.width + 0.5, label.text + " overflows")
            compare(label.contentHeight, labels[2].contentHeight, label.text + " drawn at another size")
        }
    }

    function test_actionsSignals() {
        const actions = createTemporaryObject(actionsComponent, testCase, { width: 400 })
        const create = signalSpy.createObject(testCase, { target: actions, signalName: "createRoom" })
        const join = signalSpy.createObject(testCase, { target: actions, signalName: "joinRoom" })
        const direct = signalSpy.createObject(testCase, { target: actions, signalName: "directMessage" })
        mouseClick(findChild(actions, "rowJoin"))
        compare(join.count, 1)
        compare(create.count, 0)
        findChild(actions, "rowDirect").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(direct.count, 1)
        keyClick(Qt.Key_Return)
        compare(direct.count, 2)
        create.destroy(); join.destroy(); direct.destroy()
    }

    Component { id: signalSpy; SignalSpy {} }

    // The breakpoint counts the width left to the actions inside the empty view's margins.
    function test_emptyViewMargins_data() {
        return [
            { tag: "369: 329 for the actions", width: 369, compact: true, actions: 329, stacked: true, hero: 78 },
            { tag: "370: 330 for the actions", width: 370, compact: true, actions: 330, stacked: false, hero: 78 },
            { tag: "380: wide margins", width: 380, compact: false, actions: 324, stacked: true, hero: 94 },
            { tag: "386: row again", width: 386, compact: false, actions: 330, stacked: false, hero: 94 },
        ]
    }

    function test_emptyViewMargins(data) {
        const view = createTemporaryObject(emptyComponent, testCase, { width: data.width })
        verify(view)
        compare(view.compact, data.compact)
        compare(view.actions.width, data.actions)
        compare(view.actions.stacked, data.stacked)
        compare(findChild(view, "hero").width, data.hero)
        compare(shownActions(view.actions).length, 3)
    }

    function test_listMargins_data() {
        return [
            { tag: "359", width: 359, margin: 14 },
            { tag: "360", width: 360, margin: 18 },
            { tag: "1280", width: 1280, margin: 18 },
        ]
    }

    function test_listMargins(data) {
        const list = createTemporaryObject(listComponent, testCase,
                                           { width: data.width, rooms: [room({}), room({ code: "c2" })] })
        verify(list)
        waitForRendering(list)
        // everything measured where it shows, in the list's own coordinates
        const panel = findChild(list, "roomsPanel").mapToItem(list, 0, 0,
                findChild(list, "roomsPanel").width, findChild(list, "roomsPanel").height)
        const title = list.headerItem.mapToItem(list, 0, 0)
        const first = findChild(list.itemAtIndex(0), "roomRow")
        const firstTop = first.mapToItem(list, 0, 0).y
        const last = list.itemAtIndex(1)
        const lastBottom = last.mapToItem(list, 0, last.height).y
        compare(panel.x, data.margin)
        compare(panel.width, data.width - 2 * data.margin)
        compare(title.y, 12)
        // the panel 18 below the header's title, the first row 6 below the panel's top
        compare(panel.y, 12 + list.headerItem.height - 2)
        compare(firstTop - panel.y, 6)
        // the panel ends 6 below the last row's gap, and 122 more follow it
        compare(panel.y + panel.height, lastBottom + 6)
        compare(list.originY + list.contentHeight + list.bottomMargin - list.contentY,
                panel.y + panel.height + 122)
    }

    function test_longListMakesOnlyShownRowsAndTabReachesAll() {
        const many = []
        for (let i = 0; i < 50; ++i)
            many.push(room({ code: "r" + i, displayName: "Комната " + i }))
        const list = createTemporaryObject(listComponent, testCase, { width: 400, rooms: many })
        verify(list)
        waitForRendering(list)
        let made = 0
        for (let i = 0; i < 50; ++i)
            if (list.itemAtIndex(i)) ++made
        verify(made > 0 && made < 20, "rows made: " + made)
        // the whole length is known without making every row
        const panel = findChild(list, "roomsPanel")
        compare(panel.parent, list.contentItem)
        compare(list.originY + list.contentHeight + list.bottomMargin,
                panel.y + 50 * 81 + 8 + 122)

        findChild(list.itemAtIndex(0), "roomRow").forceActiveFocus()
        for (let i = 1; i < 50; ++i) {
            keyClick(Qt.Key_Tab)
            const row = list.itemAtIndex(i)
            verify(row, "row " + i + " was made when the focus reached it")
            verify(findChild(row, "roomRow").activeFocus, "row " + i + " has the focus")
            verify(row.y + row.height > list.contentY && row.y < list.contentY + list.height,
                   "row " + i + " is on screen")
        }
    }

    function test_body_data() {
        const one = [room({})]
        return [
            { tag: "loading wins over everything", isLoading: true, hasError: true, rooms: one, current: "loading" },
            { tag: "loading with no rooms", isLoading: true, hasError: false, rooms: [], current: "loading" },
            { tag: "error over rooms", isLoading: false, hasError: true, rooms: one, current: "error" },
            { tag: "error with no rooms", isLoading: false, hasError: true, rooms: [], current: "error" },
            { tag: "empty", isLoading: false, hasError: false, rooms: [], current: "empty" },
            { tag: "list", isLoading: false, hasError: false, rooms: one, current: "list" },
        ]
    }

    function test_body(data) {
        const body = createTemporaryObject(bodyComponent, testCase, {
            isLoading: data.isLoading, hasError: data.hasError, rooms: data.rooms,
            error: "Exception: нет связи" })
        verify(body)
        compare(body.current, data.current)
        compare(findChild(body, "loadingView").visible, data.current === "loading")
        compare(findChild(body, "errorLoader").active, data.current === "error")
        compare(findChild(body, "emptyLoader").active, data.current === "empty")
        compare(findChild(body, "listLoader").active, data.current === "list")
        if (data.current === "error")
            compare(findChild(body, "errorText").text, "Exception: нет связи")
    }

    function test_badge_data() {
        return [
            { tag: "0", count: 0, shown: false, text: "" },
            { tag: "1", count: 1, shown: true, text: "1" },
            { tag: "99", count: 99, shown: true, text: "99" },
            { tag: "100", count: 100, shown: true, text: "99+" },
            { tag: "250", count: 250, shown: true, text: "99+" },
        ]
    }

    function test_badge(data) {
        const item = createTemporaryObject(itemComponent, testCase, { room: room({ unreadCount: data.count }) })
        verify(item)
        const badge = findChild(item, "unreadBadge")
        compare(badge.visible, data.shown)
        if (data.shown) {
            compare(findChild(item, "badgeLabel").text, data.text)
            verify(badge.width >= 22)
            compare(badge.height, 22)
        }
        compare(findChild(item, "nameText").font.weight, data.shown ? Font.Bold : Font.DemiBold)
        const fill = findChild(item, "rowBackground").color
        if (data.shown)
            verify(Qt.colorEqual(fill, AppTheme.withOpacity(AppTheme.accent, 7)))
        else
            compare(fill.a, 0)
    }

    function test_status_data() {
        return [
            { tag: "dm online", type: "dm", online: true, status: "В сети", nameDot: true, avatarDot: true },
            { tag: "dm offline", type: "dm", online: false, status: "Личный чат", nameDot: false, avatarDot: false },
            { tag: "group online", type: "group", online: true, status: "Групповой чат", nameDot: false, avatarDot: true },
            { tag: "group offline", type: "group", online: false, status: "Групповой чат", nameDot: false, avatarDot: false },
            { tag: "unknown type", type: "channel", online: false, status: "Групповой чат", nameDot: false, avatarDot: false },
        ]
    }

    function test_status(data) {
        const item = createTemporaryObject(itemComponent, testCase,
                                           { room: room({ type: data.type, isOnline: data.online }) })
        compare(findChild(item, "statusText").text, data.status)
        compare(findChild(item, "nameDot").visible, data.nameDot)
        compare(findChild(item, "onlineDot").visible, data.avatarDot)
        if (data.type === "dm" && data.online)
            verify(Qt.colorEqual(findChild(item, "statusText").color, "#D94ADE80"))
    }

    function test_rowTap() {
        const item = createTemporaryObject(itemComponent, testCase, { room: room({}) })
        const spy = signalSpy.createObject(testCase, { target: item, signalName: "tap" })
        mouseClick(item)
        compare(spy.count, 1)
        mouseClick(item, 10, 10, Qt.RightButton) // a secondary click does nothing
        compare(spy.count, 1)
        item.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(spy.count, 2)
        spy.destroy()
    }

    function test_avatarInitial_data() {
        return [
            { tag: "latin", name: "ann", initial: "A" },
            { tag: "cyrillic lower case", name: "ёжик", initial: "Ё" },
            { tag: "empty", name: "", initial: "?" },
            { tag: "emoji kept whole", name: "😀 smile", initial: "😀" },
        ]
    }

    function test_avatarInitial(data) {
        const avatar = createTemporaryObject(avatarComponent, testCase, { name: data.name, size: 50 })
        compare(avatar.initial, data.initial)
        verify(findChild(avatar, "initials").visible)
        compare(findChild(avatar, "onlineDot").visible, false)
    }

    function test_avatarPicture_data() {
        return [
            { tag: "loaded picture replaces the initial",
              url: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGP47+DwHxkzkC4AAExPJ+HpZx/DAAAAAElFTkSuQmCC",
              status: Image.Ready, initials: false },
            { tag: "failed picture keeps the initial", url: "file:///no/such/picture.png",
              status: Image.Error, initials: true },
        ]
    }

    function test_avatarPicture(data) {
        const avatar = createTemporaryObject(avatarComponent, testCase,
                                             { name: "bob", imageUrl: data.url, size: 40 })
        tryCompare(avatar, "pictureStatus", data.status)
        compare(avatar.pictureShown, !data.initials)
        compare(findChild(avatar, "initials").visible, data.initials)
    }
}
