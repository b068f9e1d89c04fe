#include "host/multimedia_backend.h"

#include <initializer_list>

#include <QLibrary>
#include <QString>

namespace vantrel {

bool multimediaBackendInstalled() {
    // The library is looked up at run time; the host does not link it.
    using InitCheck = int (*)(int*, char***, void**);
    using FactoryFind = void* (*)(const char*);
    using ObjectUnref = void (*)(void*);
    QLibrary gstreamer(QStringLiteral("gstreamer-1.0"), 0);
    const auto initCheck = reinterpret_cast<InitCheck>(gstreamer.resolve("gst_init_check"));
    const auto factoryFind = reinterpret_cast<FactoryFind>(gstreamer.resolve("gst_element_factory_find"));
    const auto objectUnref = reinterpret_cast<ObjectUnref>(gstreamer.resolve("gst_object_unref"));
    if (!initCheck || !factoryFind || !objectUnref || !initCheck(nullptr, nullptr, nullptr)) {
        return false;
    }
    // What the back end builds a player from.
    for (const char* element : {"playbin", "uridecodebin", "videoconvert", "videoscale", "appsink", "queue",
                                "input-selector", "audioconvert", "audioresample", "volume"}) {
        void* factory = factoryFind(element);
        if (factory == nullptr) {
            return false;
        }
        objectUnref(factory);
    }
    return true;
}

} // namespace vantrel
