/*
 * Checks entry text against a byte limit, and wraps the byte conversions for Qt strings.
 */
#include "app/Cp932Validator.h"

#include "app/Cp932.h"

Cp932Validator::Cp932Validator(int maxBytes, QObject *parent) : QValidator(parent), m_maxBytes(maxBytes)
{
}

QValidator::State Cp932Validator::validate(QString &input, int &) const
{
    const std::string utf8 = input.toStdString();
    const auto bytes = pebble::text::ToCp932(utf8);
    // With a limit of 3 bytes, two double-byte characters (4 bytes) give Invalid. The result is
    // never Intermediate, so an edit that does not fit is refused outright.
    if (!bytes || static_cast<int>(bytes->size()) > m_maxBytes || pebble::text::EntryText(utf8) != utf8)
        return Invalid;
    return Acceptable;
}

QByteArray ToCp932Lossy(const QString &text)
{
    return QByteArray::fromStdString(pebble::text::ToCp932Lossy(text.toStdString()));
}

QString FromCp932(const char *bytes, qsizetype length)
{
    return QString::fromStdString(pebble::text::FromCp932(std::string_view(bytes, static_cast<std::size_t>(length))));
}
