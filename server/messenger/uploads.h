#pragma once

#include "http/http_message.h"
#include "http/request_handler.h"
#include "messenger/context.h"
#include "messenger/session_store.h"

#include <QJsonObject>

namespace zelto::server::messenger {

// Uploaded files: the multipart body arrives already streamed to a temporary file; its one
// file part is copied under <data>/uploads with a random name. Files are served back from
// /uploads/<name> with a content type checked against the bytes, `nosniff`, and as a download
// unless they really are a picture.
class Uploads
{
public:
    Uploads(Context &ctx, QString directory);

    http::BodyPlan planBody(const http::HttpRequest &head, bool authorised) const;
    QJsonObject store(const Session &caller, const http::HttpRequest &request);
    http::HttpResponse serve(const QString &path) const;

    const QString &directory() const { return m_dir; }

private:
    Context &m_ctx;
    QString m_dir;
};

// "image/png" and the like when the bytes begin like a picture a browser shows safely;
// empty otherwise.
QByteArray sniffImageType(QByteArrayView head);

} // namespace zelto::server::messenger
