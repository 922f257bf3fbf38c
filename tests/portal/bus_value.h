// A D-Bus value written as text, as the test tools take one on a command
// line: a signature of basic types (y b n q i u x t d s) and structs of
// them, and the values one word each, in order ("u" "7", "b" "true",
// "(ddd)" "0.2 0.4 0.6", "d" "nan"). A signature that is one string alone
// takes the whole text ("s" "prefer dark").
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

struct BusValue {
    std::string signature;
    std::string text;
};

// `word` as a decimal integer of type T ("-" first only for a signed one),
// or nullopt when it is not one or is out of T's range. Other files get
// it for std::uint32_t.
template <typename T>
std::optional<T> parseInteger(const std::string& word);

// Whether `value` is well formed: one complete type, and exactly the words
// it needs, each in range for its type.
bool isValid(const BusValue& value);

// Appends `value` to `m` inside `depth` variants (0: as it is); false when
// it is not valid or sd-bus refuses it.
bool appendValue(sd_bus_message* m, const BusValue& value, int depth = 0);

}  // namespace testsupport
