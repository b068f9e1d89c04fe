#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

// A map from text keys that iterates in insertion order (the message store and the conversation lists
// depend on that order). Re-assigning a key keeps its place; erasing is linear, which suits tables of
// conversations and peers.
template <class Value> class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    bool contains(const std::string& key) const { return m_index.contains(key); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    Value* find(const std::string& key) {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    const Value* find(const std::string& key) const {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    // The value of `key`, created (default value, at the end) when missing.
    Value& operator[](const std::string& key) {
        if (Value* value = find(key)) {
            return *value;
        }
        m_index.emplace(key, m_entries.size());
        return m_entries.emplace_back(key, Value{}).second;
    }
    void set(const std::string& key, Value value) { (*this)[key] = std::move(value); }
    // The removed value, or nothing when the key was missing.
    std::optional<Value> take(const std::string& key) {
        const auto it = m_index.find(key);
        if (it == m_index.end()) {
            return std::nullopt;
        }
        const std::size_t position = it->second;
        Value value = std::move(m_entries[position].second);
        m_index.erase(it);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
        for (std::size_t i = position; i < m_entries.size(); ++i) {
            m_index[m_entries[i].first] = i;
        }
        return value;
    }
    bool erase(const std::string& key) { return take(key).has_value(); }
    void clear() {
        m_entries.clear();
        m_index.clear();
    }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

// A set of texts that iterates in insertion order.
class OrderedSet {
public:
    bool contains(const std::string& key) const { return m_keys.contains(key); }
    std::size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    bool insert(const std::string& key) {
        if (m_keys.contains(key)) {
            return false;
        }
        m_keys.set(key, {});
        return true;
    }
    bool erase(const std::string& key) { return m_keys.erase(key); }
    std::vector<std::string> values() const {
        std::vector<std::string> keys;
        keys.reserve(m_keys.size());
        for (const auto& entry : m_keys) {
            keys.push_back(entry.first);
        }
        return keys;
    }

private:
    struct Unit {};
    OrderedMap<Unit> m_keys;
};

} // namespace vantrel
