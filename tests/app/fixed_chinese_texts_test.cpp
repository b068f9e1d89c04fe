// Texts on screen come from the catalogue in the chosen language: a string literal with Han characters
// in the views, the state hub or the cloud layer is a text that would show in Chinese whatever the
// language. This scans the source tree as it is when the test runs.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "localization/app_localizations.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(VANTREL_SOURCE_DIR) / "src";
const char* const kScannedFolders[] = {"screens", "app", "cloud"};

// The literals that may hold Chinese, by file (relative to src) and literal: none of them is shown in
// another language.
const std::set<std::pair<std::string, std::string>> kAllowedLiterals = {
    // Compared, never shown: a folder name that stands for a drive's root.
    {"cloud/cloud_drive_service.cpp", "根目录"},
    {"cloud/google_drive_provider.cpp", "根目录"},
    // Stored with a failed transfer in the queue's file, as earlier versions wrote them; the screens show
    // the task's kind or error code in the chosen language instead.
    {"cloud/cloud_transfer_queue.cpp", "应用重启，任务已中断，请重试"},
    {"cloud/cloud_transfer_queue.cpp", "云盘账号不存在或凭据失效"},
    {"cloud/cloud_transfer_queue.cpp", " 登录已失效，请重新连接账号"},
    {"cloud/cloud_transfer_queue.cpp", "下载任务参数不完整"},
    {"cloud/cloud_transfer_queue.cpp", "上传任务缺少本地路径"},
};

struct Literal {
    int line;
    std::string text;
};

// The string literals of C++ source text, comments and character literals skipped. Raw strings are read
// up to their closing delimiter.
std::vector<Literal> stringLiterals(const std::string& source) {
    std::vector<Literal> found;
    int line = 1;
    std::size_t at = 0;
    const auto advance = [&](std::size_t to) {
        for (; at < to && at < source.size(); ++at) {
            line += source[at] == '\n' ? 1 : 0;
        }
    };
    while (at < source.size()) {
        const std::string_view rest(source.data() + at, source.size() - at);
        if (rest.starts_with("//")) {
            advance(source.find('\n', at) == std::string::npos ? source.size() : source.find('\n', at));
        } else if (rest.starts_with("/*")) {
            const std::size_t end = source.find("*/", at + 2);
            advance(end == std::string::npos ? source.size() : end + 2);
        } else if (rest.starts_with("R\"")) {
            const std::size_t open = source.find('(', at);
            const std::string closing = ")" + source.substr(at + 2, open - at - 2) + "\"";
            const std::size_t end = source.find(closing, open);
            const int startLine = line;
            found.push_back({startLine, source.substr(open + 1, end - open - 1)});
            advance(end + closing.size());
        } else if (rest.front() == '\'' && at > 0 && std::isalnum(static_cast<unsigned char>(source[at - 1]))) {
            advance(at + 1); // a digit separator (1'000)
        } else if (rest.front() == '"' || rest.front() == '\'') {
            const char quote = rest.front();
            std::string text;
            const int startLine = line;
            advance(at + 1);
            while (at < source.size() && source[at] != quote && source[at] != '\n') {
                if (source[at] == '\\' && at + 1 < source.size()) {
                    text += source[at];
                    advance(at + 1);
                }
                text += source[at];
                advance(at + 1);
            }
            advance(at + 1);
            if (quote == '"') {
                found.push_back({startLine, std::move(text)});
            }
        } else {
            advance(at + 1);
        }
    }
    return found;
}

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// Whether UTF-8 `text` holds a Han character.
bool hasHan(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (isHan(c)) {
            return true;
        }
        i += length;
    }
    return false;
}

TEST(FixedChineseTexts, TheScannerFindsLiteralsOutsideCommentsOnly) {
    const std::string source = "// \"注释\"\nauto a = QStringLiteral(\"上传\"); /* \"块\" */ char c = '\"';\n"
                               "auto b = R\"x(原始\"文本)x\"; auto d = \"ascii \\\"云\\\"\";\n"
                               "int n = 1'000; auto e = \"空\";\n";
    std::vector<std::pair<int, std::string>> chinese;
    for (const Literal& literal : stringLiterals(source)) {
        if (hasHan(literal.text)) {
            chinese.emplace_back(literal.line, literal.text);
        }
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "上传"}, {3, "原始\"文本"}, {3, "ascii \\\"云\\\""}, {4, "空"}};
    EXPECT_EQ(chinese, expected);
}

TEST(FixedChineseTexts, NoViewStateOrCloudSourceHoldsAChineseStringLiteral) {
    ASSERT_TRUE(fs::is_directory(kSourceRoot)) << kSourceRoot;
    std::vector<std::string> hits;
    for (const char* folder : kScannedFolders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceRoot / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream contents;
            contents << file.rdbuf();
            const std::string relative = entry.path().lexically_relative(kSourceRoot).generic_string();
            for (const Literal& literal : stringLiterals(contents.str())) {
                if (hasHan(literal.text) && !kAllowedLiterals.contains({relative, literal.text})) {
                    hits.push_back(relative + ":" + std::to_string(literal.line) + ": \"" + literal.text + "\"");
                }
            }
        }
    }
    std::string report;
    for (const std::string& hit : hits) {
        report += hit + "\n";
    }
    EXPECT_TRUE(hits.empty()) << "Chinese texts outside the catalogue:\n" << report;
}

// The texts that moved into the catalogue still read in Chinese (Simplified) as they did.
TEST(FixedChineseTexts, TheCatalogueHoldsTheMovedTextsInChinese) {
    const AppLocalizations chinese = AppLocalizations::forLanguageCode("zh-Hans");
    const AppLocalizations english = AppLocalizations::forLanguageCode("en");
    const std::pair<TextKey, std::string_view> rows[] = {
        {TextKey::fileActionUploadDrive, "上传到云盘"},
        {TextKey::importDuplicateTitle, "发现相同文件"},
        {TextKey::importDuplicateMessage, "媒体库已有「{name}」。"},
        {TextKey::importDuplicateUseExisting, "使用已有"},
        {TextKey::importDuplicateKeepNewCopy, "保留新副本"},
        {TextKey::cancel, "取消"},
        {TextKey::importNoCloudAccount, "暂无云盘账号"},
        {TextKey::importNoCloudAccountHint, "请先在「云盘」页添加账号"},
        {TextKey::mediaLibraryImportFailed, "导入媒体库失败"},
        {TextKey::avatarUploadTitle, "上传图片头像"},
        {TextKey::avatarDropOrChoose, "拖放或选择头像图片"},
        {TextKey::avatarSaveHint, "保存后会更新当前头像。"},
        {TextKey::saveAvatar, "保存头像"},
    };
    for (const auto& [key, text] : rows) {
        EXPECT_EQ(chinese.text(key), text) << enumName(key);
        EXPECT_FALSE(hasHan(english.text(key))) << enumName(key) << ": " << english.text(key);
    }
}

} // namespace
} // namespace vantrel
