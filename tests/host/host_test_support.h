#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include "engine/encodable_value.h"
#include "engine/engine.h"
#include "engine/engine_test_support.h"
#include "engine/method_channel.h"
#include "host/appearance_channel.h"
#include "host/desktop_file_actions.h"
#include "host/external_links_channel.h"
#include "host/file_dialogs.h"

namespace vantrel {

// A map with text keys, in the given order.
inline engine::EncodableValue
mapOf(std::initializer_list<std::pair<std::string, engine::EncodableValue>> entries) {
    engine::EncodableMap map;
    for (const auto& [key, value] : entries) {
        map.emplace_back(key, value);
    }
    return map;
}

// The HostFileEntry the application expects, written out key by key.
inline engine::EncodableValue expectedEntry(const QString& path, const QString& name, std::int64_t bytes,
                                            bool isDirectory) {
    return mapOf({{"path", path.toStdString()},
                  {"name", name.toStdString()},
                  {"bytes", bytes},
                  {"isDirectory", isDirectory},
                  {"originalPath", path.toStdString()}});
}

// Calls `method` on `channel` from the application's end and waits for the answer.
inline engine::MethodResult callHost(engine::Engine& engine, std::string_view channel, std::string method,
                                     engine::EncodableValue arguments = {}) {
    const engine::MethodChannel caller(engine.appMessenger(), std::string(channel));
    return QCoro::waitFor(caller.invokeMethod(std::move(method), std::move(arguments)));
}

// Starts the call without waiting; the answer lands in `*answer`, which must outlive the call.
inline QCoro::Task<> callHostLater(engine::Engine& engine, std::string_view channel, std::string method,
                                   engine::EncodableValue arguments,
                                   std::optional<engine::MethodResult>* answer) {
    const engine::MethodChannel caller(engine.appMessenger(), std::string(channel));
    *answer = co_await caller.invokeMethod(std::move(method), std::move(arguments));
}

// Writes a file of `size` bytes, creating its folders.
inline QString writeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size) {
        return {};
    }
    return path;
}

// Records each request; answers with `outcome` at once unless `holdAnswers` keeps the answer for later.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Shown {
        QWidget* owner = nullptr;
        FileDialogRequest request;
    };

    void show(QWidget* owner, const FileDialogRequest& request, Done done) override {
        shown.push_back({owner, request});
        if (holdAnswers) {
            pending.push_back(std::move(done));
        } else {
            done(outcome);
        }
    }

    FileDialogOutcome outcome = QStringList{};
    bool holdAnswers = false;
    std::vector<Shown> shown;
    std::vector<Done> pending;
};

// Records every primitive the channel asks for and answers as scripted.
class FakeDesktopFileActions final : public DesktopFileActions {
public:
    QCoro::Task<bool> openPath(QString path) override {
        calls.append(QStringLiteral("open ") + path);
        co_return answer;
    }
    QCoro::Task<bool> revealPath(QString path) override {
        calls.append(QStringLiteral("reveal ") + path);
        co_return answer;
    }
    bool copyFilesToClipboard(const QStringList& paths) override {
        calls.append(QStringLiteral("share ") + paths.join(QLatin1Char('|')));
        return answer;
    }
    std::optional<VolumeStats> volumeStats(const QString& path) override {
        calls.append(QStringLiteral("volume ") + path);
        const auto known = volumes.find(path);
        return known != volumes.end() ? std::optional<VolumeStats>(known->second) : std::nullopt;
    }
    QCoro::Task<bool> writeVideoThumbnail(QString videoPath, QString outputPath, int maxWidth) override {
        calls.append(QStringLiteral("thumbnail %1 %2 %3").arg(videoPath, outputPath).arg(maxWidth));
        co_return answer;
    }

    bool answer = true;
    std::map<QString, VolumeStats> volumes;
    QStringList calls;
};

class FakeTitleBarTheme final : public TitleBarTheme {
public:
    void apply(QWidget& window, bool dark) override { applied.emplace_back(&window, dark); }

    std::vector<std::pair<QWidget*, bool>> applied;
};

// Records the addresses it is asked to open; answers `answer`.
class FakeLinkOpener final : public LinkOpener {
public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return answer;
    }

    std::vector<QUrl> opened;
    bool answer = true;
};

// A desktop whose scheme the test sets.
class FakeColorScheme final : public DesktopColorScheme {
public:
    bool prefersDark() const override { return dark; }
    void set(bool prefersDark) {
        dark = prefersDark;
        Q_EMIT changed();
    }

    bool dark = false;
};

} // namespace vantrel
