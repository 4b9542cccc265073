/*
 * Parses a multipart/form-data body incrementally. feed appends each chunk to a buffer, and
 * process advances a state machine from the preamble through delimiter, part headers and data to
 * the epilogue, holding back only the tail that could begin a delimiter. startPart parses a part's
 * headers and, when hashing is enabled, starts a SHA-256. appendData counts and hashes bytes and
 * stores them for non-file parts, or for all parts when file bytes are kept. finishPart stores the
 * finished part. headerParameters serves both boundaryOf and Content-Disposition.
 */
#include "support/multipart_reader.h"

namespace zelto::test {

namespace {

// Strips surrounding quotes and backslash escapes: "\"a\\\"b\"" becomes a"b. An unquoted value is
// only trimmed, and a final lone backslash is kept.
QByteArray unquote(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
        QByteArray out;
        out.reserve(value.size());
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            out.append(value[i]);
        }
        return out;
    }
    return value;
}

} // namespace

// The delimiter includes the CRLF before "--", so that CRLF belongs to the delimiter and never
// ends up in the part's data.
MultipartReader::MultipartReader(QByteArray boundary, UploadHandling handling)
    // The body may open with the boundary line directly, so it is read as if a CRLF came first.
    : m_delimiter("\r\n--" + boundary), m_handling(handling), m_buffer("\r\n")
{}

MultipartReader::~MultipartReader() = default;

// Matches multipart/form-data case-insensitively and requires a non-empty boundary; quoted
// boundaries come back unquoted.
std::optional<QByteArray> MultipartReader::boundaryOf(const QByteArray &contentType)
{
    const auto params = headerParameters(contentType);
    if (params.isEmpty() || params.first().first.toLower() != "multipart/form-data")
        return std::nullopt;
    for (qsizetype i = 1; i < params.size(); ++i) {
        if (params[i].first == "boundary" && !params[i].second.isEmpty())
            return params[i].second;
    }
    return std::nullopt;
}

// The first pair is the bare value, trimmed but not lower-cased, with an empty second. Later names
// are lower-cased and their values unquoted.
QList<std::pair<QByteArray, QByteArray>> MultipartReader::headerParameters(const QByteArray &value)
{
    // Split on ";" outside quotes so a filename may contain one.
    QList<QByteArray> pieces;
    QByteArray piece;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash inside quotes carries the next character with it, so \" does not end the
        // quoted run.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            piece.append(c);
            piece.append(value[++i]);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            pieces.append(piece);
            piece.clear();
            continue;
        }
        piece.append(c);
    }
    pieces.append(piece);

    QList<std::pair<QByteArray, QByteArray>> result;
    result.append({pieces.first().trimmed(), QByteArray()});
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray p = pieces[i].trimmed();
        if (p.isEmpty())
            continue;
        const qsizetype eq = p.indexOf('=');
        if (eq < 0)
            result.append({p.toLower(), QByteArray()});
        else
            result.append({p.left(eq).trimmed().toLower(), unquote(p.mid(eq + 1))});
    }
    return result;
}

void MultipartReader::feed(const QByteArray &chunk)
{
    // After an error or the closing delimiter, further bytes are ignored.
    if (m_error || m_state == State::Epilogue)
        return;
    m_buffer.append(chunk);
    process();
}

void MultipartReader::process()
{
    for (;;) {
        switch (m_state) {
        case State::Preamble: {
            const qsizetype at = m_buffer.indexOf(m_delimiter);
            if (at < 0) {
                // Keep only what could be the start of a delimiter.
                const qsizetype keep = m_delimiter.size() - 1;
                if (m_buffer.size() > keep)
                    m_buffer.remove(0, m_buffer.size() - keep);
                return;
            }
            m_buffer.remove(0, at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            // Two bytes are needed to tell the closing "--" from the start of another part.
            if (m_buffer.size() < 2)
                return;
            if (m_buffer.startsWith("--")) {
                m_state = State::Epilogue;
                m_buffer.clear();
                return;
            }
            // Transport padding may follow the boundary before its CRLF.
            const qsizetype eol = m_buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            m_buffer.remove(0, eol + 2);
            m_state = State::Headers;
            break;
        }
        case State::Headers: {
            // A blank line right after the boundary line means the part has no headers.
            if (m_buffer.startsWith("\r\n")) { // a part without headers
                m_buffer.remove(0, 2);
                startPart(QByteArray());
                m_state = State::Data;
                break;
            }
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // Headers over 64 KiB set m_error, after which feed ignores all input.
                if (m_buffer.size() > 64 * 1024)
                    m_error = true;
                return;
            }
            startPart(m_buffer.left(end));
            m_buffer.remove(0, end + 4);
            m_state = State::Data;
            break;
        }
        case State::Data: {
            const qsizetype at = m_buffer.indexOf(m_delimiter);
            if (at < 0) {
                // Everything except the last delimiter-length-minus-one bytes is flushed. With
                // boundary "x" the delimiter "\r\n--x" is 5 bytes, so 4 are held back.
                const qsizetype safe = m_buffer.size() - (m_delimiter.size() - 1);
                if (safe > 0) {
                    appendData(QByteArrayView(m_buffer).first(safe));
                    m_buffer.remove(0, safe);
                }
                return;
            }
            appendData(QByteArrayView(m_buffer).first(at));
            m_buffer.remove(0, at + m_delimiter.size());
            // The part is finished only once its delimiter is seen. The state then decides between
            // another part and the closing "--".
            finishPart();
            m_state = State::AfterDelimiter;
            break;
        }
        case State::Epilogue:
            return;
        }
    }
}

void MultipartReader::startPart(const QByteArray &headerBlock)
{
    MultipartPart part;
    for (const QByteArray &line : headerBlock.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        // Lines without a colon, or with the colon first, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = trimmed.left(colon).trimmed();
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        part.headers.append({name, value});
        if (name.compare("content-type", Qt::CaseInsensitive) == 0) {
            part.contentType = value;
        } else if (name.compare("content-disposition", Qt::CaseInsensitive) == 0) {
            const auto params = headerParameters(value);
            // A later name or filename parameter overrides an earlier one.
            for (qsizetype i = 1; i < params.size(); ++i) {
                if (params[i].first == "name")
                    part.name = params[i].second;
                else if (params[i].first == "filename")
                    part.filename = params[i].second;
            }
        }
    }
    m_current = std::move(part);
    // Each part gets a fresh hash, reset again in finishPart.
    if (m_handling.hashBytes)
        m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
}

void MultipartReader::appendData(QByteArrayView bytes)
{
    // Bytes that arrive with no current part are dropped.
    if (!m_current || bytes.isEmpty())
        return;
    m_current->size += bytes.size();
    if (m_hash)
        m_hash->addData(bytes);
    // Size and hash always cover the bytes; file parts keep the bytes themselves only when
    // keepFileBytes is set.
    if (m_handling.keepFileBytes || !m_current->isFile())
        m_current->data.append(bytes);
}

void MultipartReader::finishPart()
{
    if (!m_current)
        return;
    if (m_hash)
        m_current->sha256 = m_hash->result();
    // Parts are stored in the order their closing delimiters arrive.
    m_parts.append(std::move(*m_current));
    m_current.reset();
    m_hash.reset();
}

} // namespace zelto::test
