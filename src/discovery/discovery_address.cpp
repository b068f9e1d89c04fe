/*
 * Ranks and filters the address texts of peers. Both addressScore and isUnusablePeerAddress trim
 * and lower-case the text, test it against a short list of spellings that mean no address, and
 * only then parse it for the range checks. Dotted quads must pass the strict parseIPv4, while Qt
 * reads IPv6. No state is kept between calls, so they need no order.
 */
#include "discovery/discovery_address.h"

#include <algorithm>
#include <charconv>

#include <QHostAddress>
#include <QString>

#include "utils/fnv_hash.h"

namespace vantrel {
namespace {

// The gaps matter only for order: a host name (120) beats loopback (900) but loses to a real IPv6
// address (80).
constexpr int kScoreNoAddress = 1000;
constexpr int kScoreLocalOnly = 900;
constexpr int kScoreNotAnAddress = 120;
constexpr int kScoreIPv6 = 80;
constexpr int kScorePublicIPv4 = 50;
constexpr int kScorePrivateIPv4 = 0;

// Trimmed and lower-cased, as the "no address" texts are compared.
QString normalized(std::string_view address) {
    const QString text = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    return trimmedForHash(text).toString().toLower();
}

bool isNoAddressText(const QString& normalizedText) {
    return normalizedText.isEmpty() || normalizedText == u"localhost" || normalizedText == u"0.0.0.0" ||
           normalizedText == u"::" || normalizedText == u"::1";
}

// An IP address in its strict textual forms: dotted-quad IPv4, or IPv6 (possibly with a scope).
std::optional<QHostAddress> parseIpAddress(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (const auto parts = parseIPv4(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        const auto& p = *parts;
        return QHostAddress((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]));
    }
    // Qt also reads shortened IPv4 forms ("127.1"); only texts with a colon may be IPv6.
    if (!text.contains(u':')) {
        return std::nullopt;
    }
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol) {
        return std::nullopt;
    }
    return address;
}

bool isAnyAddress(const QHostAddress& address) {
    // Catches longer spellings of the IPv6 any-address, such as "0:0:0:0:0:0:0:0", which the text
    // list does not hold.
    return address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6);
}

bool isLocalOnly(const QHostAddress& address) {
    return address.isLoopback() || address.isMulticast() || address.isLinkLocal();
}

// A decimal integer with an optional sign.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // std::from_chars takes a minus but no plus, so the plus is removed here. The second check
    // keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: the error covers empty and overflowing text, the end pointer covers
    // trailing characters as in "12a".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view text) {
    std::array<std::uint8_t, 4> result{};
    std::size_t position = 0;
    for (std::size_t part = 0; part < result.size(); ++part) {
        if (part > 0) {
            if (position >= text.size() || text[position] != '.') {
                return std::nullopt;
            }
            ++position;
        }
        const std::size_t begin = position;
        // Stops after four digits, enough to show that a part is too long without scanning the
        // rest. The value read below therefore has at most three digits and cannot overflow.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - begin < 4) {
            ++position;
        }
        const std::size_t length = position - begin;
        if (length == 0 || length > 3 || (length > 1 && text[begin] == '0')) {
            return std::nullopt;
        }
        unsigned value = 0;
        std::from_chars(text.data() + begin, text.data() + position, value);
        if (value > 255) {
            return std::nullopt;
        }
        result[part] = static_cast<std::uint8_t>(value);
    }
    if (position != text.size()) {
        return std::nullopt;
    }
    return result;
}

bool isPrivateLanIPv4(std::string_view text) {
    std::int64_t parts[4];
    std::size_t count = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', begin), text.size());
        // Tested before the write below, so a fifth part returns false instead of running past the
        // array.
        if (count == 4) {
            return false;
        }
        const auto number = parseInteger(text.substr(begin, end - begin));
        if (!number) {
            return false;
        }
        parts[count++] = *number;
        if (end == text.size()) {
            break;
        }
        begin = end + 1;
    }
    return count == 4 && (parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
                          (parts[0] == 192 && parts[1] == 168));
}

int addressScore(std::string_view address) {
    const QString text = normalized(address);
    if (isNoAddressText(text)) {
        return kScoreNoAddress;
    }
    const auto parsed = parseIpAddress(text);
    if (!parsed) {
        return kScoreNotAnAddress;
    }
    // Must come before the protocol test, or "fe80::1" would score 80 as ordinary IPv6 instead of
    // 900.
    if (isLocalOnly(*parsed)) {
        return kScoreLocalOnly;
    }
    if (parsed->protocol() == QAbstractSocket::IPv6Protocol) {
        return kScoreIPv6;
    }
    // The text has already passed parseIPv4 here, so the looser integer parsing of
    // isPrivateLanIPv4 makes no difference.
    return isPrivateLanIPv4(text.toStdString()) ? kScorePrivateIPv4 : kScorePublicIPv4;
}

bool isUnusablePeerAddress(std::string_view address) {
    const QString text = normalized(address);
    if (isNoAddressText(text)) {
        return true;
    }
    const auto parsed = parseIpAddress(text);
    return parsed && (isLocalOnly(*parsed) || isAnyAddress(*parsed));
}

} // namespace vantrel
