#pragma once

#include <QString>

namespace zelto::server::messenger {

// Input rules shared by registration, profile, rooms and messages. Each returns the cleaned
// value or throws ApiError with the Russian text the user sees.
QString validLogin(const QString &raw);
QString validNick(const QString &raw);
// `changing` words the messages for a new password on the password screen.
void checkPassword(const QString &password, bool changing = false);
QString validRoomCode(const QString &raw);
// An avatar is empty (none), an http(s) address or a path of our own uploads.
QString validAvatar(const QString &raw);
// Link to a GIF or an uploaded file in a message.
QString validLink(const QString &raw, const QString &field);

constexpr int MaxMessageLength = 4000;
constexpr int MaxLinkLength = 2048;
constexpr int MaxFileNameLength = 255;

} // namespace zelto::server::messenger
