/*
 * Checks user input and returns its cleaned form. Each function except checkPassword trims the raw
 * text first, then throws ApiError::badRequest with a Russian message at the first rule broken and
 * returns the trimmed value otherwise; checkPassword takes the password untrimmed and only throws.
 */
#include "messenger/validation.h"

#include "http/api_error.h"

#include <QRegularExpression>

namespace zelto::server::messenger {

using http::ApiError;

// After trimming, " Ann " becomes "Ann"; it must be 1 to 32 UTF-16 units of ASCII letters, digits,
// '.', '_' or '-'.
QString validLogin(const QString &raw)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_.-]+$"));
    const QString login = raw.trimmed();
    // Emptiness is checked first, so a login of spaces only gets the "enter a login" message
    // rather than the character rule.
    if (login.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите логин"));
    }
    if (login.size() > 32) {
        throw ApiError::badRequest(QStringLiteral("Логин не должен быть длиннее 32 символов"));
    }
    if (!pattern.match(login).hasMatch()) {
        throw ApiError::badRequest(
            QStringLiteral("Логин может содержать только латинские буквы, цифры, ., _ и -"));
    }
    return login;
}

// Any characters pass here; only the trimmed length of 1 to 32 UTF-16 units is checked.
QString validNick(const QString &raw)
{
    const QString nick = raw.trimmed();
    if (nick.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите имя пользователя"));
    }
    if (nick.size() > 32) {
        throw ApiError::badRequest(QStringLiteral("Имя не должно быть длиннее 32 символов"));
    }
    return nick;
}

// Not trimmed, so spaces count; the length in UTF-16 units must be 6 to 128. changing only picks
// the wording.
void checkPassword(const QString &password, bool changing)
{
    if (password.size() < 6) {
        throw ApiError::badRequest(
            changing ? QStringLiteral("Новый пароль должен содержать минимум 6 символов")
                     : QStringLiteral("Пароль должен содержать минимум 6 символов"));
    }
    if (password.size() > 128) {
        throw ApiError::badRequest(
            changing ? QStringLiteral("Новый пароль не должен быть длиннее 128 символов")
                     : QStringLiteral("Пароль не должен быть длиннее 128 символов"));
    }
}

QString validRoomCode(const QString &raw)
{
    // Unlike logins, letters and digits of any script are accepted through \p{L} and \p{N}, so
    // "комната_1" passes.
    static const QRegularExpression pattern(QStringLiteral("^[\\p{L}\\p{N}_.-]+$"));
    const QString code = raw.trimmed();
    if (code.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите код комнаты"));
    }
    if (code.size() > 32) {
        throw ApiError::badRequest(
            QStringLiteral("Код комнаты не должен быть длиннее 32 символов"));
    }
    if (!pattern.match(code).hasMatch()) {
        throw ApiError::badRequest(
            QStringLiteral("Код комнаты может содержать только буквы, цифры, ., _ и -"));
    }
    return code;
}

namespace {

bool isWebLink(const QString &text)
{
    return text.startsWith(QLatin1String("https://")) ||
           text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("/uploads/"));
}

bool hasControlOrBlank(const QString &text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

} // namespace

// An empty avatar means none and is returned as is, whereas validLink refuses an empty link.
QString validAvatar(const QString &raw)
{
    const QString avatar = raw.trimmed();
    if (avatar.isEmpty()) {
        return avatar;
    }
    if (avatar.size() > MaxLinkLength || !isWebLink(avatar) || hasControlOrBlank(avatar)) {
        throw ApiError::badRequest(QStringLiteral("Некорректная ссылка на аватар"));
    }
    return avatar;
}

QString validLink(const QString &raw, const QString &field)
{
    const QString link = raw.trimmed();
    if (link.isEmpty() || link.size() > MaxLinkLength || !isWebLink(link) ||
        hasControlOrBlank(link)) {
        // field only names the input in the message.
        throw ApiError::badRequest(QStringLiteral("Поле «%1» должно быть ссылкой http(s) или "
                                                  "путём /uploads/")
                                       .arg(field));
    }
    return link;
}

} // namespace zelto::server::messenger
