// How long reading a PROPFIND answer of 10,000 entries takes (the goal: at most 200 ms from the answer
// to the sorted items). Prints the median of seven runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cloud/webdav_listing.h"

// Builds one large multistatus document in memory and parses that same string seven times, timing
// just the parse call. The document is made before the first clock reading, and each result is
// freed after the second, so neither counts. The exit code depends on the number of items and not
// on the time.
int main() {
    constexpr int kEntries = 10000;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
                      "<D:response><D:href>/dav/big/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
                      "</D:resourcetype></D:prop></D:propstat></D:response>";
    for (int index = 0; index < kEntries; ++index) {
        // Names count down from "file 10000.jpg" to "file 1.jpg", so the input is not already in
        // the order of the sorted result.
        const std::string name = "file " + std::to_string(kEntries - index) + ".jpg";
        xml += "<D:response><D:href>/dav/big/" + name + "</D:href><D:propstat><D:prop><D:displayname>" + name +
               "</D:displayname><D:getcontentlength>123456</D:getcontentlength><D:getcontenttype>image/jpeg"
               "</D:getcontenttype><D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>"
               "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    xml += "</D:multistatus>";
    std::vector<double> millis;
    std::size_t items = 0;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto listing = vantrel::parseWebDavListing(xml, "/big", "https://h/dav");
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // A failed parse counts as 0 items, which makes the final check fail.
        items = listing ? listing.value().size() : 0;
    }
    std::sort(millis.begin(), millis.end());
    // With seven sorted times, index 7 / 2 = 3 is the middle one, so a single slow run does not
    // shift the figure.
    std::printf("PROPFIND answer of %d entries (%.1f MiB): %zu items, median %.1f ms (goal <= 200 ms)\n", kEntries,
                static_cast<double>(xml.size()) / (1024.0 * 1024.0), items, millis[millis.size() / 2]);
    // The folder's own entry at the top of the document must not be among the items, or there
    // would be 10,001.
    return items == kEntries ? 0 : 1;
}
