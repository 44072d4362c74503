/*
 * Keeps variables in a growing list of slots, whose ids are kFirstId plus the index. The typed
 * lookups go through type_of, which checks the id's range before they index.
 */
#include "console/numbers/variables.h"

namespace zb {

std::uint16_t Variables::add(Slot slot) {
  slots_.push_back(std::move(slot));
  // The new slot is already counted, hence the - 1: the first id is 0x0100.
  return static_cast<std::uint16_t>(kFirstId + slots_.size() - 1);
}

std::uint16_t Variables::add_text(Text initial) {
  return add(Slot{kTypeText, std::move(initial), 0});
}

std::uint16_t Variables::add_number(int type_code, double value) {
  return add(Slot{type_code, {}, value});
}

Text& Variables::text(std::uint16_t id) { return slots_.at(id - kFirstId).text; }

// The pointer holds only until the next add, which may move the slots.
const Text* Variables::find_text(std::uint16_t id) const {
  if (type_of(id) != kTypeText) return nullptr;
  return &slots_[id - kFirstId].text;
}

std::optional<double> Variables::find_number(std::uint16_t id, int type_code) const {
  if (type_code == kTypeText || type_of(id) != type_code) return std::nullopt;
  return slots_[id - kFirstId].number;
}

int Variables::type_of(std::uint16_t id) const {
  if (id < kFirstId || static_cast<std::size_t>(id - kFirstId) >= slots_.size()) return 0;
  return slots_[id - kFirstId].type;
}

// Id 0x0102 gives the bytes 3, 2, 1.
Text text_reference(std::uint16_t id) {
  Text ref;
  ref += static_cast<char>(kTypeText);
  ref += static_cast<char>(id & 0xFF);
  ref += static_cast<char>(id >> 8);
  return ref;
}

}  // namespace zb
