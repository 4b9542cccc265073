#pragma once

#include <QObject>
#include <QQuickItem>

namespace zelto::app {

// The first T among the objects of `item` and of the items under it. Screens are created by
// loaders and the stack view, which do not always make them QObject children of the window, so
// the visual tree is walked and each item's own objects (a view holds its controller) looked at.
template <typename T> T *findInItems(QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (auto *found = qobject_cast<T *>(child))
            return found;
    }
    for (QQuickItem *child : item->childItems()) {
        if (T *found = findInItems<T>(child))
            return found;
    }
    return nullptr;
}

} // namespace zelto::app
