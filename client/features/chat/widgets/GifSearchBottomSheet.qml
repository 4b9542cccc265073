import QtQuick
import QtQuick.Controls.Basic
import Zelto

// Searching GIFs: a tall frosted sheet with the search field (a search 500 ms after the last
// key), then a progress ring, an error with "Повторить", the idle bear, or the grid of
// previews (three columns, two below 360 wide). Choosing a tile hands up its full-size address.
BottomSheet {
    id: sheet

    signal selected(string url)
    // (backdrop: the page's content, blurred behind the sheet)

    // Types `text` into the field and searches at once.
    function searchNow(text) {
        search.text = text
        gifs.search(text)
    }

    showHandle: false // it draws its own, in its content
    dimOpacity: 0.45
    width: parent ? Math.min(parent.width, 720) : 400
    height: parent ? parent.height * 0.78 : 500
    topPadding: 0
    leftPadding: 0
    rightPadding: 0
    bottomPadding: 0

    onOpened: search.forceActiveFocus()
    onClosed: {
        search.text = ""
        gifs.clear()
    }

    GifSearchController {
        id: gifs
        onReleaseFocus: grid.forceActiveFocus()
    }

    background: Item {
        // only the top corners are round: the panel reaches below the bottom edge
        clip: true
        GlassPanel {
            width: parent.width
            height: parent.height + 28
            radius: 28
            backdrop: sheet.backdrop
            blurRadius: 56
            fill: AppTheme.withOpacity(AppTheme.surface, 86)
            borderColor: AppTheme.withOpacity("white", 8)
            shadowOpacity: 0
        }
    }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: "GIF"
        Rectangle {
            id: handle
            width: 40; height: 4; radius: 2
            color: AppTheme.sheetHandle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
        }
        Row {
            id: header
            x: 16
            y: 24
            width: parent.width - 32
            spacing: 10
            Rectangle {
                width: 38; height: 38; radius: 19
                color: AppTheme.withOpacity(AppTheme.accent, 14)
                Icon { anchors.centerIn: parent; name: "gif"; size: 20; color: AppTheme.accent }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38 - 40 - 2 * parent.spacing
                text: "GIF"
                color: AppTheme.text
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            IconButton {
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                label: "Закрыть"
                onClicked: sheet.close()
            }
        }

        TextField {
            id: search
            objectName: "gifSearchField"
            x: 16
            anchors.top: header.bottom
            anchors.topMargin: 12
            width: parent.width - 32
            height: 48
            placeholderText: "Найти GIF..."
            placeholderTextColor: AppTheme.mutedText
            color: AppTheme.text
            selectionColor: AppTheme.withOpacity(AppTheme.accent, 40)
            font.pixelSize: 15
            leftPadding: 44
            rightPadding: 44
            selectByMouse: true
            Accessible.name: "Найти GIF"
            onTextEdited: gifs.searchChanged(text)
            onAccepted: gifs.search(text)
            background: Rectangle {
                radius: 18
                color: AppTheme.glass
                border.color: search.activeFocus ? AppTheme.withOpacity(AppTheme.accent, 50) : AppTheme.withOpacity("white", 8)
                Icon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 20; color: AppTheme.secondaryText }
            }
            IconButton {
                visible: search.text.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                diameter: 36
                iconSize: 18
                iconName: "close"
                label: "Очистить"
                ink: AppTheme.secondaryText
                onClicked: {
                    search.text = ""
                    gifs.clear()
                    search.forceActiveFocus()
                }
            }
        }

        Item {
            id: content
            anchors.top: search.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Spinner {
                anchors.centerIn: parent
                visible: gifs.view === GifSearchController.Loading
                running: visible
            }

            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                visible: gifs.view === GifSearchController.Error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: gifs.error
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud-off"; size: 40; color: AppTheme.secondaryText }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: gifs.error
                    color: AppTheme.secondaryText
                    font.pixelSize: 14
                }
                AccentButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Повторить"
                    iconName: "refresh"
                    onClicked: gifs.search(search.text)
                }
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 8
                visible: gifs.view === GifSearchController.Idle
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "🐻"
                    font.family: AppTheme.emojiFamily
                    font.pixelSize: 56
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Найдём подходящий GIF"
                    color: AppTheme.text
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Начните вводить запрос выше"
                    color: AppTheme.mutedText
                    font.pixelSize: 13
                }
            }

            GridView {
                id: grid
                objectName: "gifGrid"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 4
                visible: gifs.view === GifSearchController.Results
                clip: true
                bottomMargin: 20
                readonly property int columns: sheet.width >= 360 ? 3 : 2
                cellWidth: width / columns
                cellHeight: (cellWidth - 6) / 1.15 + 6
                model: gifs.gifs
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: "Найденные GIF"
                ScrollBar.vertical: ThemedScrollBar {}
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                Keys.onSpacePressed: if (currentItem) currentItem.clicked()

                delegate: AbstractButton {
                    id: tile
                    required property var modelData
                    width: grid.cellWidth - 6
                    height: grid.cellHeight - 6
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.onPressAction: clicked()
                    onClicked: sheet.selected(modelData.url)
                    // the focus ring is drawn over the picture (see the end of contentItem)
                    readonly property bool ringShown: tile.activeFocus
                                                      || (tile.GridView.isCurrentItem && grid.activeFocus)
                    background: Rectangle {
                        radius: 12
                        color: AppTheme.raised
                    }
                    contentItem: Item {
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: AppTheme.raised
                            clip: true
                            layer.enabled: true
                            AnimatedImage {
                                id: preview
                                anchors.fill: parent
                                source: tile.modelData.preview
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                playing: tile.visible
                            }
                        }
                        Spinner {
                            anchors.centerIn: parent
                            size: 18
                            strokeWidth: 2
                            visible: preview.status === Image.Loading
                            running: visible
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: preview.status === Image.Error
                            name: "broken-image"
                            size: 24
                            color: AppTheme.mutedText
                        }
                        Rectangle {
                            x: parent.width - width - 6
                            y: parent.height - height - 6
                            width: badge.implicitWidth + 10
                            height: badge.implicitHeight + 4
                            radius: 6
                            color: Qt.rgba(0, 0, 0, 0.55)
                            Text { id: badge; anchors.centerIn: parent; text: "GIF"; color: "white"; font.pixelSize: 9; font.weight: Font.Bold }
                        }
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            radius: 12
                            color: "transparent"
                            border.color: AppTheme.accent
                            border.width: 2
                            visible: tile.ringShown
                        }
                    }
                }
            }
        }
    }
}
