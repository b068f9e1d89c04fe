/*
 * Checks the text side of WebDAV with fixed strings and no server: building request addresses,
 * turning an href into a path below the account's address, reading a multistatus document into
 * items, and parsing HTTP dates. The listing tests bring these together, since
 * parseWebDavListing() gets the document, the folder that was asked for and the server address,
 * and derives item paths from hrefs and times from date properties. The entry for the folder
 * itself is left out of the result.
 */
#include "cloud/webdav_listing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The prefix carries its own colon and is empty for unprefixed names. href and props go in
// unescaped, so they must already be valid XML.
std::string response(const std::string& prefix, const std::string& href, const std::string& props) {
    return "<" + prefix + "response><" + prefix + "href>" + href + "</" + prefix + "href><" + prefix + "propstat><" +
           prefix + "prop>" + props + "</" + prefix + "prop></" + prefix + "propstat></" + prefix + "response>";
}

std::vector<std::string> names(const std::vector<CloudDriveItem>& items) {
    std::vector<std::string> result;
    for (const CloudDriveItem& item : items) {
        result.push_back(item.name + (item.isFolder ? "/" : ""));
    }
    return result;
}

TEST(WebDavPathsTest, RootsJoinsAndRequestAddresses) {
    EXPECT_EQ(webDavRoot("dav/"), "/dav");
    EXPECT_EQ(webDavRoot(""), "/");
    EXPECT_EQ(webDavRoot(" / "), "/");
    EXPECT_EQ(webDavJoinPath("/", "a.txt"), "/a.txt");
    EXPECT_EQ(webDavJoinPath("/x/", "a.txt"), "/x/a.txt");
    EXPECT_EQ(webDavRequestUrl("https://h/dav/", "/a b.txt"), "https://h/dav/a%20b.txt");
    // Characters that would start a query or fragment, and a percent sign, stay part of the name.
    EXPECT_EQ(webDavRequestUrl("http://h", "/x/#1 ?%.txt"), "http://h/x/%231%20%3F%25.txt");
    // Non-ASCII names are encoded byte by byte from UTF-8, three bytes for each of these
    // characters, while the separators stay.
    EXPECT_EQ(webDavRequestUrl("http://h", "/报告/"), "http://h/%E6%8A%A5%E5%91%8A/");
}

TEST(WebDavPathsTest, HrefsBecomeServerPaths) {
    EXPECT_EQ(webDavHrefToPath("https://h/dav/x/", "https://h/dav"), "/x");
    EXPECT_EQ(webDavHrefToPath("/dav/x/", "https://h/dav/"), "/x");
    EXPECT_EQ(webDavHrefToPath("/dav/", "https://h/dav"), "/");
    // The base is percent-encoded as well, so both sides have to be compared in the same form. A
    // literal plus stays a plus; it does not stand for a space.
    EXPECT_EQ(webDavHrefToPath("/dav%20files/a%2Bb+c.txt", "https://h/dav%20files"), "/a+b+c.txt");
    // Cut only at a "/" boundary: /davx is not inside /dav.
    EXPECT_EQ(webDavHrefToPath("/davx/a", "https://h/dav"), "/davx/a");
    EXPECT_EQ(webDavHrefToPath("", "https://h"), std::nullopt);
    // The bytes FF FE are not valid UTF-8, so there is no path to return.
    EXPECT_EQ(webDavHrefToPath("/%FF%FE", "https://h"), std::nullopt);
}

TEST(WebDavListingTest, PrefixesAndNamespacesReadAlike) {
    const std::string props = "<d:resourcetype/><d:getcontentlength>12</d:getcontentlength>";
    // The folder's own entry comes with and without a closing slash and, in the last two
    // documents, without a resource type; it has to be recognised by its path and left out, which
    // leaves one item.
    const std::vector<std::string> documents{
        "<d:multistatus xmlns:d=\"DAV:\">" + response("d:", "/f/", "<d:resourcetype><d:collection/></d:resourcetype>") +
            response("d:", "/f/a.txt", props) + "</d:multistatus>",
        "<D:multistatus xmlns:D=\"DAV:\">" + response("D:", "/f", "<D:resourcetype><D:collection/></D:resourcetype>") +
            response("D:", "/f/a.txt", "<D:resourcetype/><D:getcontentlength>12</D:getcontentlength>") +
            "</D:multistatus>",
        "<multistatus xmlns=\"DAV:\">" + response("", "/f/", "") +
            response("", "/f/a.txt", "<resourcetype/><getcontentlength>12</getcontentlength>") + "</multistatus>",
        "<multistatus>" + response("", "/f/", "") +
            response("", "/f/a.txt", "<resourcetype/><getcontentlength>12</getcontentlength>") + "</multistatus>",
    };
    for (const std::string& xml : documents) {
        const CloudResult<std::vector<CloudDriveItem>> listing = parseWebDavListing(xml, "/f", "https://h");
        ASSERT_TRUE(listing) << listing.message() << "\n" << xml;
        ASSERT_EQ(listing.value().size(), 1u) << xml;
        EXPECT_EQ(listing.value()[0].id, "/f/a.txt");
        EXPECT_EQ(listing.value()[0].name, "a.txt");
        EXPECT_EQ(listing.value()[0].sizeBytes, 12);
    }
}

TEST(WebDavListingTest, ItemsReadAsTheServerDescribesThem) {
    // A display name wins over the href, so b%20c is listed as Bee; z.txt has none and takes its
    // name from the href. The entry without properties is skipped.
    const std::string xml =
        "<d:multistatus xmlns:d=\"DAV:\">" +
        response("d:", "/f/b%20c", "<d:displayname>Bee</d:displayname><d:resourcetype><d:collection/></d:resourcetype>") +
        response("d:", "/f/z.txt",
                 "<d:getcontentlength>abc</d:getcontentlength><d:getcontenttype>text/plain</d:getcontenttype>"
                 "<d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>") +
        "<d:response><d:href>/f/noprops</d:href></d:response>" + "</d:multistatus>";
    const CloudResult<std::vector<CloudDriveItem>> listing = parseWebDavListing(xml, "/f/", "https://h");
    ASSERT_TRUE(listing) << listing.message();
    EXPECT_EQ(names(listing.value()), (std::vector<std::string>{"Bee/", "z.txt"}));
    const CloudDriveItem& file = listing.value()[1];
    EXPECT_EQ(file.sizeBytes, std::nullopt);
    EXPECT_EQ(file.mimeType, "text/plain");
    ASSERT_TRUE(file.modifiedTime);
    EXPECT_EQ(file.modifiedTime->toIso8601(), "1994-11-06T08:49:37.000Z");
    // The path comes from the decoded href, not from the display name.
    EXPECT_EQ(listing.value()[0].path, "/f/b c");
}

TEST(WebDavListingTest, HostileOrBrokenAnswersFail) {
    EXPECT_FALSE(parseWebDavListing("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>", "/", "https://h"));
    EXPECT_FALSE(parseWebDavListing("<a><b></a>", "/", "https://h"));
    std::string deep;
    for (int level = 0; level < kMaxXmlDepth + 1; ++level) {
        deep += "<a>";
    }
    EXPECT_FALSE(parseWebDavListing(deep, "/", "https://h"));
    // An unreadable date fails the whole listing, while an unreadable length just leaves the item
    // without a size.
    const std::string badDate = "<d:multistatus xmlns:d=\"DAV:\">" +
                                response("d:", "/x", "<d:getlastmodified>yesterday</d:getlastmodified>") +
                                "</d:multistatus>";
    EXPECT_FALSE(parseWebDavListing(badDate, "/", "https://h"));
}

TEST(WebDavListingTest, HttpDateForms) {
    const std::string expected = "1994-11-06T08:49:37.000Z";
    // The same moment in three forms. In the second the year 94 reads as 1994; in the third a
    // space pads the one-digit day.
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT")->toIso8601(), expected);
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT")->toIso8601(), expected);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994")->toIso8601(), expected);
    EXPECT_EQ(parseHttpDate("2024-01-01"), std::nullopt);
    EXPECT_EQ(parseHttpDate("Sun, 31 Feb 1994 08:49:37 GMT"), std::nullopt);
    // The clock is exactly two digits per field, inside a day.
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 00:00:00 GMT")->toIso8601(), "1994-11-06T00:00:00.000Z");
    EXPECT_EQ(parseHttpDate("Fri, 31 Dec 2049 23:59:59 GMT")->toIso8601(), "2049-12-31T23:59:59.000Z");
    // Hour 24 and minute 60 are out of range; the others miss a digit or the seconds, use a wrong
    // separator or a letter, or add a fraction.
    for (const char* clock : {"24:00:00", "12:60:00", "8:49:37", "08:49", "08-49-37", "0a:49:37", "08:49:37.5"}) {
        EXPECT_EQ(parseHttpDate(std::string("Sun, 06 Nov 1994 ") + clock + " GMT"), std::nullopt) << clock;
    }
}

} // namespace
} // namespace vantrel
