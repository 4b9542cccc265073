import QtQuick

// Makes its item the first time it is `wanted` and keeps it from then on: a dialog or sheet that
// may never be opened costs nothing until it is (no items, bindings or layers), and once made it
// stays, so its closing transition plays and a second opening is immediate. It covers its
// parent, so a popup inside it is laid out over the same area as one placed beside it.
Loader {
    property bool wanted: false
    // set when first wanted, never by the loading itself (that would loop through `active`)
    property bool used: false

    anchors.fill: parent
    active: used || wanted
    onWantedChanged: if (wanted) used = true
    Component.onCompleted: if (wanted) used = true
}
