#pragma once

#include "diary/diary_accounts.h"
#include "diary/diary_context.h"
#include "http/json_input.h"

#include <QCoro/QCoroTask>

namespace zelto::server::diary {

// Pupils' accounts as teachers manage them: list (optionally one class), create, change the
// name, class or password, delete. A deleted pupil's sign-ins and grades go with the account.
class Students
{
public:
    Students(DiaryContext &ctx, DiaryAccounts &accounts) : m_ctx(ctx), m_accounts(accounts) {}

    QJsonObject list(std::optional<qint64> classId);
    QCoro::Task<QJsonObject> add(http::JsonInput body);
    QCoro::Task<QJsonObject> update(qint64 id, http::JsonInput body);
    QJsonObject remove(qint64 id);

    // A pupil's record; ApiError 404 when the id is no pupil.
    QJsonObject student(qint64 id);

private:
    std::optional<qint64> classOf(const http::JsonInput &body);

    DiaryContext &m_ctx;
    DiaryAccounts &m_accounts;
};

} // namespace zelto::server::diary
