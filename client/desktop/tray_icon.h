#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zelto::app {

// The program's tray icon with its menu. On Linux it is the desktop's StatusNotifierItem over
// D-Bus through Qt's platform layer, so the program needs no widgets library (about 3 MB of
// resident memory) and no QApplication; a desktop without a StatusNotifierItem host shows no
// icon (isShown() stays false), which costs nothing else: closing the window still quits. Other
// systems get Qt's widget tray icon and its menu.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(const QIcon &icon, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Entries of the context menu, in order; call before show().
    void addAction(const QString &text, std::function<void()> triggered);
    void addSeparator();

    void show();
    bool isShown() const;
    void setIcon(const QIcon &icon);
    void setToolTip(const QString &toolTip);
    void showMessage(const QString &title, const QString &body);

signals:
    // a click or a double click on the icon
    void activated();
    void messageClicked();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelto::app
