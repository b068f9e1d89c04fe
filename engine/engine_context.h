#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <QtGlobal>

namespace vantrel::engine {

// The single instances of one engine: what would otherwise be process-wide lives here, so two engines
// (the main window and a detached player window) never share them. Objects are created on first use
// and destroyed in the reverse order of their creation, so an object made while building another one
// (a dependency) outlives it. Roots (what an entry point runs: a window's views and the state they
// hold) go before all other objects, since they use instances that are only made later, on first use.
class EngineContext {
    Q_DISABLE_COPY_MOVE(EngineContext)

public:
    template <class T> using Factory = std::function<std::unique_ptr<T>(EngineContext&)>;

    EngineContext() = default;
    ~EngineContext();

    // The instance of T, made on first use by its registered factory, or else by T(EngineContext&) or
    // T() (whichever exists). A T that none of these can make is a programming error (fatal).
    template <class T> T& get() {
        if (T* existing = find<T>()) {
            return *existing;
        }
        std::unique_ptr<T> made;
        if (const auto factory = m_factories.find(typeid(T)); factory != m_factories.end()) {
            made.reset(static_cast<T*>(factory->second(*this).release()));
        } else if constexpr (std::is_constructible_v<T, EngineContext&>) {
            made = std::make_unique<T>(*this);
        } else if constexpr (std::is_default_constructible_v<T>) {
            made = std::make_unique<T>();
        }
        if (!made) {
            qFatal("EngineContext: no way to make %s", typeid(T).name());
        }
        return set(std::move(made));
    }

    template <class T> T* find() const {
        const auto it = m_index.find(typeid(T));
        return it == m_index.end() ? nullptr : static_cast<T*>(it->second);
    }

    // Installs an instance (not null): a test's fake, or one built with arguments. An existing
    // instance of T is destroyed first; the new one counts as created now.
    template <class T> T& set(std::unique_ptr<T> object) {
        return install(std::move(object), Kind::instance);
    }

    // Installs a root (not null), found like any instance; an existing instance of T is destroyed first.
    template <class T> T& setRoot(std::unique_ptr<T> object) {
        return install(std::move(object), Kind::root);
    }

    // How to make T on first use; takes effect for a T not made yet.
    template <class T> void setFactory(Factory<T> factory) {
        m_factories.insert_or_assign(typeid(T), [factory = std::move(factory)](EngineContext& context) {
            return Object(factory(context).release(), [](void* p) { delete static_cast<T*>(p); });
        });
    }

private:
    using Object = std::unique_ptr<void, void (*)(void*)>;
    enum class Kind { instance, root };
    struct Entry {
        std::type_index type;
        Object object;
        Kind kind;
    };

    template <class T> T& install(std::unique_ptr<T> object, Kind kind) {
        T& result = *object;
        adopt(typeid(T), Object(object.release(), [](void* p) { delete static_cast<T*>(p); }), kind);
        return result;
    }
    void adopt(std::type_index type, Object object, Kind kind);
    void destroy(std::type_index type);
    // Destroys the newest entry of that kind; false when there is none.
    bool destroyNewest(Kind kind);

    std::vector<Entry> m_entries; // in creation order
    std::unordered_map<std::type_index, void*> m_index;
    std::unordered_map<std::type_index, std::function<Object(EngineContext&)>> m_factories;
};

} // namespace vantrel::engine
