/*
 * Gives TrayIcon two builds chosen at compile time. On Linux it drives Qt's platform tray icon and
 * platform menu directly. The icon and tooltip are stored until show(), because the platform tray
 * must be initialised before it accepts them; until then setters only store, and messages are
 * dropped. Menu entries are created and owned by Private for the icon's lifetime. Other systems
 * wrap QSystemTrayIcon with a QMenu that this class owns.
 */
#include "desktop/tray_icon.h"

#include <vector>

#ifdef Q_OS_LINUX
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformmenu.h>
#include <QtGui/qpa/qplatformsystemtrayicon.h>
#include <QtGui/qpa/qplatformtheme.h>
#else
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#endif

namespace zelto::app {

#ifdef Q_OS_LINUX

struct TrayIcon::Private
{
    QIcon icon;
    QString toolTip;
    // made by the platform theme; none when the desktop has no StatusNotifierItem host
    std::unique_ptr<QPlatformSystemTrayIcon> tray;
    std::unique_ptr<QPlatformMenu> menu;
    std::vector<std::unique_ptr<QPlatformMenuItem>> items;
    bool shown = false;

    // A new visible entry at the menu's end, kept for the icon's life; none without a menu.
    QPlatformMenuItem *addItem()
    {
        if (!menu)
            return nullptr;
        auto item = std::unique_ptr<QPlatformMenuItem>(menu->createMenuItem());
        if (!item)
            return nullptr;
        // Each entry gets a distinct tag, namely its own address.
        item->setTag(reinterpret_cast<quintptr>(item.get()));
        item->setVisible(true);
        // Inserting before nullptr appends the entry at the menu's end.
        menu->insertMenuItem(item.get(), nullptr);
        items.push_back(std::move(item));
        return items.back().get();
    }
};

TrayIcon::TrayIcon(const QIcon &icon, QObject *parent) : QObject(parent), d(new Private)
{
    d->icon = icon;
    // With no platform theme, or a theme that offers no tray, d->tray stays empty; show() then
    // does nothing and shown stays false, which turns every later call into a no-op.
    if (QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme())
        d->tray.reset(theme->createPlatformSystemTrayIcon());
    if (!d->tray)
        return;
    connect(d->tray.get(), &QPlatformSystemTrayIcon::activated, this,
            [this](QPlatformSystemTrayIcon::ActivationReason reason) {
                // Only a click or a double click become activated; other activation reasons, such
                // as a context-menu request, are dropped.
                if (reason == QPlatformSystemTrayIcon::Trigger ||
                    reason == QPlatformSystemTrayIcon::DoubleClick)
                    emit activated();
            });
    connect(d->tray.get(), &QPlatformSystemTrayIcon::messageClicked, this,
            &TrayIcon::messageClicked);
    // The menu may be null; addItem() then returns nullptr and addAction and addSeparator add
    // nothing.
    d->menu.reset(d->tray->createMenu());
}

TrayIcon::~TrayIcon()
{
    // the icon leaves the desktop before its menu and the menu's entries go
    if (d->tray && d->shown)
        d->tray->cleanup();
    d->tray.reset();
    d->menu.reset();
}

void TrayIcon::addAction(const QString &text, std::function<void()> triggered)
{
    QPlatformMenuItem *item = d->addItem();
    if (!item)
        return;
    item->setText(text);
    item->setEnabled(true);
    // The entry's activated signal is connected with this object as context, so the callback is
    // dropped together with the tray icon.
    connect(item, &QPlatformMenuItem::activated, this, std::move(triggered));
}

void TrayIcon::addSeparator()
{
    if (QPlatformMenuItem *item = d->addItem())
        item->setIsSeparator(true);
}

void TrayIcon::show()
{
    // Repeated calls are ignored, so init() runs at most once.
    if (!d->tray || d->shown)
        return;
    d->tray->init();
    // Icon and tooltip set before show() are pushed now, right after init(); the menu is attached
    // last, with the entries added so far.
    d->tray->updateIcon(d->icon);
    d->tray->updateToolTip(d->toolTip);
    if (d->menu)
        d->tray->updateMenu(d->menu.get());
    d->shown = true;
}

bool TrayIcon::isShown() const
{
    return d->shown;
}

void TrayIcon::setIcon(const QIcon &icon)
{
    d->icon = icon;
    // Before show(), the icon is only stored; show() applies it.
    if (d->shown)
        d->tray->updateIcon(icon);
}

void TrayIcon::setToolTip(const QString &toolTip)
{
    d->toolTip = toolTip;
    if (d->shown)
        d->tray->updateToolTip(toolTip);
}

void TrayIcon::showMessage(const QString &title, const QString &body)
{
    if (d->shown)
        d->tray->showMessage(title, body, QIcon(), QPlatformSystemTrayIcon::Information, 10000);
}

#else

struct TrayIcon::Private
{
    // The menu has no QObject parent because setContextMenu does not take ownership, so the
    // unique_ptr deletes it; the tray icon is a child of this object.
    std::unique_ptr<QMenu> menu;
    QSystemTrayIcon *tray = nullptr;
};

TrayIcon::TrayIcon(const QIcon &icon, QObject *parent) : QObject(parent), d(new Private)
{
    d->menu = std::make_unique<QMenu>();
    d->tray = new QSystemTrayIcon(icon, this);
    d->tray->setContextMenu(d->menu.get());
    connect(d->tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit activated();
            });
    connect(d->tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::addAction(const QString &text, std::function<void()> triggered)
{
    connect(d->menu->addAction(text), &QAction::triggered, this, std::move(triggered));
}

void TrayIcon::addSeparator()
{
    d->menu->addSeparator();
}

void TrayIcon::show()
{
    d->tray->show();
}

bool TrayIcon::isShown() const
{
    // This reflects the tray icon's visibility as Qt reports it.
    return d->tray->isVisible();
}

void TrayIcon::setIcon(const QIcon &icon)
{
    d->tray->setIcon(icon);
}

void TrayIcon::setToolTip(const QString &toolTip)
{
    d->tray->setToolTip(toolTip);
}

void TrayIcon::showMessage(const QString &title, const QString &body)
{
    d->tray->showMessage(title, body, QSystemTrayIcon::Information);
}

#endif

} // namespace zelto::app
