/*
 * Keeps a registry in memory as a tree of keys, one root per hive, matching key and value names
 * without regard to letter case. Reads and writes both split the key path and walk down from the
 * hive's root. A read stops at the first missing part, while a write creates it. Key names keep
 * the spelling they were created with; value names are stored in lower case.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarvsd::platform {
namespace {

std::string lower(std::string s) {
  // The unsigned char matters: tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Empty parts are dropped, so "\A//B\" gives A and B, and an empty key gives no parts, which means
// the hive's root.
std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

const MemoryRegistry::Key* MemoryRegistry::find(Hive hive, const std::string& key) const {
  const Key* node = &roots_[static_cast<int>(hive)];
  for (const auto& part : split_key(key)) {
    const Key* next = nullptr;
    for (const auto& child : node->children)
      if (lower(child.name) == lower(part)) next = &child;
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

std::optional<std::string> MemoryRegistry::read_string(Hive hive, const std::string& key,
                                                       const std::string& name) const {
  const Key* k = find(hive, key);
  if (!k) return std::nullopt;
  auto it = k->values.find(lower(name));
  if (it == k->values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MemoryRegistry::subkeys(Hive hive, const std::string& key) const {
  std::vector<std::string> out;
  if (const Key* k = find(hive, key))
    for (const auto& child : k->children) out.push_back(child.name);
  return out;
}

void MemoryRegistry::set_string(Hive hive, const std::string& key, const std::string& name, const std::string& data) {
  // Refused before the walk, so no half-made keys are left.
  if (read_only_) throw std::runtime_error("Access is denied");
  Key* node = &roots_[static_cast<int>(hive)];
  for (const auto& part : split_key(key)) {
    Key* next = nullptr;
    for (auto& child : node->children)
      if (lower(child.name) == lower(part)) next = &child;
    if (!next) {
      node->children.push_back(Key{part, {}, {}});
      // Points at the stored child, so the next part is added inside the tree.
      next = &node->children.back();
    }
    node = next;
  }
  node->values[lower(name)] = data;
}

}  // namespace tarvsd::platform
