/*
 * Makes, checks the form of and compares access tokens; making and checking agree on a prefix plus
 * 32 lower-case digits.
 */
#include "Tokens.h"

#include <QRandomGenerator>

namespace kovi::servers {

QString makeToken(const QString& prefix)
{
    // Four words of 4 bytes give 16 bytes, hence 32 digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return prefix + QString::fromLatin1(bytes.toHex());
}

bool hasTokenForm(const QString& text, const QString& prefix)
{
    if (text.size() != prefix.size() + 32 || !text.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool constantTimeEquals(const QByteArray& presented, const QByteArray& expected)
{
    if (presented.isEmpty() || presented.size() != expected.size())
        return false;
    unsigned char acc = 0;
    // Differences gather without an early exit: 'a' against 'b' leaves 3, which no later byte can
    // clear.
    for (qsizetype i = 0; i < presented.size(); ++i)
        acc |= static_cast<unsigned char>(presented.at(i) ^ expected.at(i));
    return acc == 0;
}

} // namespace kovi::servers
