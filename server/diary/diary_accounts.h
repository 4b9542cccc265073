#pragma once

#include "diary/diary_context.h"
#include "http/json_input.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QSet>

namespace zelto::server::diary {

// Diary sign-in and sign-out, the caller's own record, and account creation for the command
// line and the demo school. Failed sign-ins are slowed down per login and address like the
// messenger's.
class DiaryAccounts
{
public:
    explicit DiaryAccounts(DiaryContext &ctx);

    // The diary API's `login`: a bearer token and the user. `from` is the caller's address.
    QCoro::Task<QJsonObject> login(http::JsonInput body, QHostAddress from);
    QJsonObject me(const DiaryUser &caller);
    void logout(const QByteArray &token);

    // The account whose login and password these are, or none. Failures slow down that login
    // from that address (ApiError 429 while it must wait), so a guesser elsewhere cannot keep
    // the owner out; the hash is refused at once (429/503) when the hashing queue is full.
    // With `derivedFromSeed` set and derived passwords allowed, the password may also be the
    // derived password of the messenger account linked to the diary account.
    QCoro::Task<std::optional<DiaryUser>> checkPassword(QString login, QString password,
                                                        QHostAddress from,
                                                        QString derivedFromSeed = {});

    QCoro::Task<qint64> createAccount(QString login, QString fullName, QString role,
                                      qint64 classId, QString password);

private:
    DiaryContext &m_ctx;
    QSet<QString> m_signingIn;
};

} // namespace zelto::server::diary
