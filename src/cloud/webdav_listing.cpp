/*
 * Turns WebDAV paths, hrefs and PROPFIND answers into plain strings and CloudDriveItem values,
 * with no network access of its own. An answer goes first through readTree, which flattens the XML
 * into one vector in document order; parseWebDavListing then searches that vector for each
 * response, resolves its href against the base address's path and fills an item from its
 * properties. Paths are handled decoded: hrefToPath undoes percent-encoding and webDavRequestUrl
 * puts it back when an address is built. No state is kept between calls, so they can be made in
 * any order.
 */
#include "cloud/webdav_listing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <QDate>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QXmlStreamReader>

#include "utils/text_and_path.h"

namespace vantrel {

namespace {

// Elements are matched by namespace URI, so it does not matter whether a server writes "d:", "D:"
// or a default namespace.
constexpr QStringView kDavNamespace = u"DAV:";

QString trimmedBase(std::string_view baseUrl) {
    QString base = toQString(baseUrl).trimmed();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

// The element names a listing is read by. Every other element is kept only as a place in the tree.
enum class DavTag : std::uint8_t {
    other,
    response,
    href,
    propstat,
    prop,
    resourcetype,
    collection,
    displayname,
    getcontentlength,
    getcontenttype,
    getlastmodified,
};

// A tag added to DavTag needs a row here as well; without one tagNamed keeps answering `other` for
// its name.
constexpr std::array<std::pair<std::u16string_view, DavTag>, 10> kDavTags{{
    {u"response", DavTag::response},
    {u"href", DavTag::href},
    {u"propstat", DavTag::propstat},
    {u"prop", DavTag::prop},
    {u"resourcetype", DavTag::resourcetype},
    {u"collection", DavTag::collection},
    {u"displayname", DavTag::displayname},
    {u"getcontentlength", DavTag::getcontentlength},
    {u"getcontenttype", DavTag::getcontenttype},
    {u"getlastmodified", DavTag::getlastmodified},
}};

// The comparison is case-sensitive, as XML names are: "Response" gives `other`.
DavTag tagNamed(QStringView name) {
    for (const auto& [text, tag] : kDavTags) {
        if (name == QStringView(text)) {
            return tag;
        }
    }
    return DavTag::other;
}

// One element of the answer in document order; its descendants are the elements after it up to `end`.
// Its name is kept as two tags, so a listing of 10,000 entries makes no string per element: `inDav`
// when it is in the DAV: namespace, `unprefixed` when its qualified name has no prefix.
struct XmlElement {
    DavTag inDav = DavTag::other;
    DavTag unprefixed = DavTag::other;
    QString text; // the characters directly inside it
    // Index one past the last descendant, set when the closing tag is read. A response at index 1
    // with an href at 2, a propstat at 3 and its prop at 4 has end 5; an element without children
    // has its own index plus one.
    std::size_t end = 0;
};

// Holds the document as a flat vector in which a subtree is the contiguous range from an element
// to its `end`. Elements refer to each other by index, which stays valid while the vector grows.
class XmlTree {
public:
    std::vector<XmlElement> elements;

    // The descendants of `within` (the whole document for npos) with the tag: in the DAV: namespace
    // when there are any, else those with exactly that name and no prefix.
    std::vector<std::size_t> find(std::size_t within, DavTag tag) const {
        // The fallback is decided for each search, not once per document: a single DAV: match
        // inside `within` is enough to leave the unprefixed ones out of the result.
        std::vector<std::size_t> found;
        collect(within, tag, &XmlElement::inDav, found, false);
        if (found.empty()) {
            collect(within, tag, &XmlElement::unprefixed, found, false);
        }
        return found;
    }

    // Same preference as find, but the scan stops at the first match. A DAV: element late in the
    // range still wins over an unprefixed one before it, because the fallback runs only after a
    // full scan without a match.
    std::optional<std::size_t> first(std::size_t within, DavTag tag) const {
        std::vector<std::size_t> found;
        collect(within, tag, &XmlElement::inDav, found, true);
        if (found.empty()) {
            collect(within, tag, &XmlElement::unprefixed, found, true);
        }
        return found.empty() ? std::nullopt : std::optional<std::size_t>(found.front());
    }

    // Searches at any depth below `within`, not only direct children. An absent element gives
    // nullopt and an empty one gives an empty string, a difference parseWebDavListing relies on
    // for dates.
    std::optional<QString> childText(std::size_t within, DavTag tag) const {
        const std::optional<std::size_t> element = first(within, tag);
        return element ? std::optional<QString>(textWithin(*element).trimmed()) : std::nullopt;
    }

    // Every character inside the element, its descendants' included. Each character is stored once,
    // with its innermost element, so a large answer is not copied into every ancestor.
    QString textWithin(std::size_t element) const {
        // An element without descendants is the usual case; its QString is implicitly shared, so
        // returning it copies no characters.
        if (elements[element].end == element + 1) {
            return elements[element].text;
        }
        QString text;
        // Starts at the element itself, so its own text comes first as a whole, followed by that
        // of its descendants.
        for (std::size_t index = element; index < elements[element].end; ++index) {
            text += elements[index].text;
        }
        return text;
    }

    // Stands for the whole document as a search range; no element can have this index.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    // The pointer to member selects which of the two tags is compared, so one scan serves both the
    // DAV: pass and the unprefixed pass. `within` itself is excluded by starting one element after
    // it.
    void collect(std::size_t within, DavTag tag, DavTag XmlElement::*name, std::vector<std::size_t>& found,
                 bool firstOnly) const {
        const std::size_t begin = within == npos ? 0 : within + 1;
        const std::size_t end = within == npos ? elements.size() : elements[within].end;
        for (std::size_t index = begin; index < end; ++index) {
            if (elements[index].*name == tag) {
                found.push_back(index);
                if (firstOnly) {
                    return;
                }
            }
        }
    }
};

// Builds the tree in one pass, with `open` as a stack of the indices of elements not yet closed.
// Any refusal returns at once and drops the partial tree.
CloudResult<XmlTree> readTree(std::string_view xml) {
    // fromRawData does not copy, so `xml` must stay alive while the reader runs. The tree keeps
    // its own strings and may outlive it.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    XmlTree tree;
    // About one element per hundred bytes of a listing: growing the vector rarely.
    tree.elements.reserve(xml.size() / 100);
    std::vector<std::size_t> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // Returning at the declaration means no entity declared in it is ever expanded into an
        // element's text.
        case QXmlStreamReader::DTD:
            return cloudError("WebDAV answer refused: it declares a DTD");
        // Predefined entities such as "&amp;" arrive as Characters, so names containing "&" are
        // still read.
        case QXmlStreamReader::EntityReference:
            return cloudError("WebDAV answer refused: it uses an entity");
        case QXmlStreamReader::StartElement: {
            // Checked before the push: 64 elements may be open at once, and the 65th is refused.
            if (open.size() >= static_cast<std::size_t>(kMaxXmlDepth)) {
                return cloudError("WebDAV answer refused: nested too deeply");
            }
            // The current size is the index the new element gets from the push_back below, so this
            // must come first.
            open.push_back(tree.elements.size());
            const bool inDav = reader.namespaceUri() == kDavNamespace;
            const bool unprefixed = reader.prefix().isEmpty();
            // `<d:href>` bound to DAV: gets only inDav, `<href>` without a namespace only
            // unprefixed, and `<href>` under a default DAV: namespace both. A prefixed name from
            // another namespace skips the lookup and matches neither search.
            const DavTag tag = inDav || unprefixed ? tagNamed(reader.name()) : DavTag::other;
            tree.elements.push_back(
                XmlElement{inDav ? tag : DavTag::other, unprefixed ? tag : DavTag::other, QString(), 0});
            break;
        }
        case QXmlStreamReader::EndElement:
            // Every descendant has been appended by now, so the vector's size is one past the last
            // of them.
            tree.elements[open.back()].end = tree.elements.size();
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root element has no owner and is dropped. Text inside is appended
            // because the reader may deliver it in several pieces.
            if (!open.empty()) {
                tree.elements[open.back()].text += reader.text();
            }
            break;
        default:
            break;
        }
    }
    // atEnd is also true after an error, so the loop ends normally on malformed or cut-off XML and
    // the failure shows only here. Past this check every element has been closed and has its
    // `end`.
    if (reader.hasError()) {
        return cloudError("WebDAV answer is not XML: " + reader.errorString().toStdString());
    }
    return tree;
}

// The decoded path of the base address, against which hrefs are made relative.
QString decodedBasePath(std::string_view baseUrl) {
    return QString::fromUtf8(
        QByteArray::fromPercentEncoding(QUrl(trimmedBase(baseUrl)).path(QUrl::FullyEncoded).toUtf8()));
}

// The decoded server path of an href relative to `basePath` (decoded once per answer, not per entry).
std::optional<std::string> hrefToPath(const QString& href, const QString& basePath) {
    const QString hrefText = href.trimmed();
    if (hrefText.isEmpty()) {
        return std::nullopt;
    }
    QString raw = hrefText;
    // A server path (the usual href) has no scheme to take apart; only a full address goes through QUrl.
    if (!hrefText.startsWith(u'/')) {
        const QUrl url(hrefText);
        if (!url.scheme().isEmpty()) {
            if (!url.isValid()) {
                return std::nullopt;
            }
            // Kept encoded so that decoding happens only once, below: "%2541" must become "%41",
            // while a second decoding would make it "A".
            raw = url.path(QUrl::FullyEncoded);
        }
    }
    // Stateless makes an incomplete sequence at the end count as an error instead of being held
    // back for a following call. hasError is meaningful only after the assignment below has run
    // the decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
    if (utf8.hasError()) {
        return std::nullopt; // not UTF-8 after decoding
    }
    // With base path "/dav", "/dav/a" becomes "/a" and "/dav" becomes "/", while "/davos/a" stays
    // whole because the character after the prefix is not a slash.
    if (!basePath.isEmpty() && basePath != QStringLiteral("/") && decoded.startsWith(basePath) &&
        (decoded.size() == basePath.size() || decoded[basePath.size()] == u'/')) {
        decoded = decoded.mid(basePath.size());
        if (!decoded.startsWith(u'/')) {
            decoded.prepend(u'/');
        }
    }
    // Servers usually end a folder's href with a slash; dropping it gives "/docs/" and "/docs" the
    // same path. A lone "/" is kept.
    if (decoded.size() >= 2 && decoded.endsWith(u'/')) {
        decoded.chop(1);
    }
    return decoded.isEmpty() ? std::string("/") : decoded.toStdString();
}

// Ignores case. An unknown name gives 0, which QDate rejects as a month, so callers need no check
// of their own.
int monthNumber(QStringView name) {
    static constexpr std::array<std::u16string_view, 12> kMonths{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    for (std::size_t index = 0; index < kMonths.size(); ++index) {
        if (name.compare(QStringView(kMonths[index]), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(index) + 1;
        }
    }
    return 0;
}

// "HH:mm:ss" with two digits each; invalid otherwise.
QTime clockTime(QStringView clock) {
    // The length is tested first, which makes the indexing here and in the loop valid.
    if (clock.size() != 8 || clock[2] != u':' || clock[5] != u':') {
        return {};
    }
    int fields[3] = {0, 0, 0};
    // The fields start at offsets 0, 3 and 6, so "08:49:37" yields 8, 49 and 37. Only ASCII digits
    // pass, so a sign or a space in a field makes the time invalid.
    for (int field = 0; field < 3; ++field) {
        const QChar tens = clock[field * 3];
        const QChar ones = clock[field * 3 + 1];
        if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9') {
            return {};
        }
        fields[field] = (tens.unicode() - u'0') * 10 + (ones.unicode() - u'0');
    }
    return QTime(fields[0], fields[1], fields[2]); // invalid for 24:00:00 or 12:60:00
}

std::optional<DateTime> utcDate(int year, int month, int day, QStringView clock) {
    const QTime time = clockTime(clock);
    const QDate date(year, month, day);
    // The single check for all three date forms: callers pass unparsable days and unknown months
    // as 0, and those end here together with dates such as 31 February.
    if (!time.isValid() || !date.isValid()) {
        return std::nullopt;
    }
    // Days since 1970-01-01 in UTC: no time zone lookup per entry of a large listing.
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    // For 1970-01-02 00:00:01 this is one day plus 1000, or 86,401,000 milliseconds, which the
    // next line scales to microseconds.
    const qint64 msecs = (date.toJulianDay() - kUnixEpochJulianDay) * 86'400'000 + time.msecsSinceStartOfDay();
    return DateTime::fromMicrosecondsSinceEpoch(msecs * 1000, true);
}

} // namespace

std::string webDavRoot(std::string_view rootPath) {
    QString root = toQString(rootPath).trimmed();
    if (root.isEmpty()) {
        return "/";
    }
    if (!root.startsWith(u'/')) {
        root.prepend(u'/');
    }
    // Runs after the leading slash was added, so " docs/ " goes through "/docs/" to "/docs", and
    // the length test keeps a lone "/".
    if (root.size() > 1 && root.endsWith(u'/')) {
        root.chop(1);
    }
    return root.toStdString();
}

std::string webDavJoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty() || folder == "/") {
        return "/" + std::string(name);
    }
    QString joined = toQString(folder) + u'/' + toQString(name);
    // One replacement pass turns "////" into "//", so it repeats until no pair is left.
    while (joined.contains(QStringLiteral("//"))) {
        joined.replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    return joined.toStdString();
}

std::string webDavRequestUrl(std::string_view baseUrl, std::string_view path) {
    QString encoded;
    const QString pathText = toQString(path);
    // Splitting first keeps the separators out of the encoding: "/a b/50%.txt" becomes
    // "/a%20b/50%25.txt". Empty segments are kept, so the final slash of a folder address
    // survives.
    const QStringList segments = pathText.split(u'/');
    for (qsizetype index = 0; index < segments.size(); ++index) {
        if (index > 0) {
            encoded += u'/';
        }
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(segments[index]));
    }
    if (!encoded.startsWith(u'/')) {
        encoded.prepend(u'/');
    }
    return QString(trimmedBase(baseUrl) + encoded).toStdString();
}

std::string webDavLastSegment(std::string_view path) {
    // Skipping empty parts lets "/a/b/" give "b", the same as "/a/b".
    const QStringList segments = toQString(path).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? std::string() : segments.back().toStdString();
}

std::string webDavNormalizePath(std::string_view path) {
    std::string normalized(path);
    if (normalized.size() > 1 && normalized.back() == '/') {
        normalized.pop_back();
    }
    return normalized.empty() ? "/" : normalized;
}

// Decodes the base address on each call; a loop over many hrefs does better to decode it once and
// use hrefToPath, as parseWebDavListing does.
std::optional<std::string> webDavHrefToPath(std::string_view href, std::string_view baseUrl) {
    return hrefToPath(toQString(href), decodedBasePath(baseUrl));
}

std::string webDavPropfindBody() {
    // A property added here reaches an item only once it also has a DavTag, a row in kDavTags and
    // a read in parseWebDavListing.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<d:propfind xmlns:d=\"DAV:\">\n"
           "  <d:prop>\n"
           "    <d:displayname/>\n"
           "    <d:getcontentlength/>\n"
           "    <d:getcontenttype/>\n"
           "    <d:getlastmodified/>\n"
           "    <d:resourcetype/>\n"
           "  </d:prop>\n"
           "</d:propfind>";
}

CloudResult<std::vector<CloudDriveItem>> parseWebDavListing(std::string_view xml, std::string_view folderPath,
                                                            std::string_view baseUrl) {
    CloudResult<XmlTree> parsed = readTree(xml);
    if (!parsed) {
        return parsed.error();
    }
    const XmlTree& tree = parsed.value();
    const std::string listedFolder = webDavNormalizePath(folderPath);
    const QString basePath = decodedBasePath(baseUrl);
    std::vector<CloudDriveItem> items;
    for (const std::size_t response : tree.find(XmlTree::npos, DavTag::response)) {
        const QString href = tree.childText(response, DavTag::href).value_or(QString());
        const std::optional<std::string> path = hrefToPath(href, basePath);
        // A depth-1 answer also lists the folder itself. It is recognised by its path, not by its
        // position, with a final slash ignored on both sides; an entry whose href cannot be read
        // is left out too.
        if (!path || webDavNormalizePath(*path) == listedFolder) {
            continue;
        }
        std::optional<std::size_t> prop;
        for (const std::size_t propstat : tree.find(response, DavTag::propstat)) {
            // The assignment is intended: the loop ends at the first propstat that has a prop and
            // leaves its index in `prop`. A response without one yields no item.
            if ((prop = tree.first(propstat, DavTag::prop))) {
                break;
            }
        }
        if (!prop) {
            continue;
        }
        CloudDriveItem item;
        item.id = *path;
        item.path = *path;
        const std::optional<std::size_t> resourceType = tree.first(*prop, DavTag::resourcetype);
        // A folder is marked by a collection element inside resourcetype; an empty or absent
        // resourcetype means a file.
        item.isFolder = resourceType && tree.first(*resourceType, DavTag::collection);
        const QString displayName = tree.childText(*prop, DavTag::displayname).value_or(QString());
        // The display name is only a label and may differ from the last path segment; id and path
        // come from the href.
        item.name = displayName.isEmpty() ? webDavLastSegment(*path) : displayName.toStdString();
        if (const std::optional<QString> length = tree.childText(*prop, DavTag::getcontentlength)) {
            bool numeric = false;
            const qint64 size = length->toLongLong(&numeric);
            // A length that is not a number leaves the size as the item was created and does not
            // fail the listing.
            if (numeric) {
                item.sizeBytes = size;
            }
        }
        if (const std::optional<QString> type = tree.childText(*prop, DavTag::getcontenttype)) {
            item.mimeType = type->toStdString();
        }
        if (const std::optional<QString> modified = tree.childText(*prop, DavTag::getlastmodified)) {
            item.modifiedTime = parseHttpDate(modified->toStdString());
            // An absent date is accepted, but one that is present and unreadable, even empty,
            // fails the whole listing. The message quotes at most 64 characters of it.
            if (!item.modifiedTime) {
                return cloudError("WebDAV answer has an unreadable date: " + modified->left(64).toStdString());
            }
        }
        items.push_back(std::move(item));
    }
    sortCloudItems(items);
    return items;
}

std::optional<DateTime> parseHttpDate(std::string_view text) {
    // simplified() collapses the double space asctime puts before a one-digit day, so "Sun Nov  6
    // 08:49:37 1994" splits into five parts. The three forms are told apart by their part count,
    // and the weekday is not compared with the date.
    const QString value = toQString(text).simplified();
    const QStringList parts = value.split(u' ');
    // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (parts.size() == 6 && parts[0].endsWith(u',') && parts[5] == QStringLiteral("GMT")) {
        return utcDate(parts[3].toInt(), monthNumber(parts[2]), parts[1].toInt(), parts[4]);
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    if (parts.size() == 4 && parts[0].endsWith(u',') && parts[3] == QStringLiteral("GMT")) {
        const QStringList date = parts[1].split(u'-');
        if (date.size() != 3) {
            return std::nullopt;
        }
        int year = date[2].toInt();
        // Two-digit years pivot at 70: "94" becomes 1994 and "37" becomes 2037, while a four-digit
        // year is left as it is.
        year += year < 70 ? 2000 : (year < 100 ? 1900 : 0);
        return utcDate(year, monthNumber(date[1]), date[0].toInt(), parts[2]);
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (parts.size() == 5) {
        // This form names no time zone; it is read as UTC like the other two.
        return utcDate(parts[4].toInt(), monthNumber(parts[1]), parts[2].toInt(), parts[3]);
    }
    return std::nullopt;
}

} // namespace vantrel
