#pragma once

#include "diary/diary_context.h"
#include "http/json_input.h"

namespace zelto::server::diary {

// Classes and subjects: the two lists a school names everything else by. Only teachers read
// and change them (the router checks the role).
class SchoolCatalog
{
public:
    explicit SchoolCatalog(DiaryContext &ctx) : m_ctx(ctx) {}

    QJsonObject classes();
    QJsonObject addClass(const http::JsonInput &body);
    // Refused while pupils are in the class; its timetable and homework go with it.
    QJsonObject deleteClass(qint64 id);

    QJsonObject subjects();
    QJsonObject addSubject(const http::JsonInput &body);
    // Refused while grades, lessons or homework name the subject.
    QJsonObject deleteSubject(qint64 id);

    // Ids by name, made when missing (the timetable import and the demo school).
    qint64 ensureClass(const QString &name);
    qint64 ensureSubject(const QString &name);

private:
    DiaryContext &m_ctx;
};

} // namespace zelto::server::diary
