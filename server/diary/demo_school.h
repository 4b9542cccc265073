#pragma once

#include "diary/diary_accounts.h"
#include "diary/school_catalog.h"

#include <QCoro/QCoroTask>

namespace zelto::server::diary {

// The demo school of --seed-demo: a teacher, six pupils in two classes, five subjects, a full
// week's timetable for both classes, grades over two quarters and homework around today.
class DemoSchool
{
public:
    struct Account
    {
        QString login;
        QString fullName;
        QString password;
        QString className; // empty: the teacher
    };
    static QList<Account> accounts();
    // The messenger login the first pupil is linked to, for the web diary's derived sign-in.
    static QString linkedMessengerLogin() { return QStringLiteral("alice"); }

    DemoSchool(DiaryContext &ctx, DiaryAccounts &accounts, SchoolCatalog &catalog)
        : m_ctx(ctx), m_accounts(accounts), m_catalog(catalog)
    {}

    // Does nothing when the demo teacher exists already.
    QCoro::Task<> seed();

private:
    DiaryContext &m_ctx;
    DiaryAccounts &m_accounts;
    SchoolCatalog &m_catalog;
};

} // namespace zelto::server::diary
