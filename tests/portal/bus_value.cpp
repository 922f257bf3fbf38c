#include "bus_value.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

namespace testsupport {

template <typename T>
std::optional<T> parseInteger(const std::string& word)
{
    const std::size_t digits = word.starts_with('-') && std::is_signed_v<T> ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    errno = 0;
    if constexpr (std::is_signed_v<T>) {
        const long long v = std::strtoll(word.c_str(), nullptr, 10);
        if (errno == 0 && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
    } else {
        const unsigned long long v = std::strtoull(word.c_str(), nullptr, 10);
        if (errno == 0 && v <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
    }
    return std::nullopt;
}

template std::optional<std::uint32_t> parseInteger<std::uint32_t>(const std::string&);

namespace {

// `word` as a D-Bus boolean ("true" or "false"), in the int sd-bus takes.
std::optional<int> parseBoolean(const std::string& word)
{
    if (word != "true" && word != "false")
        return std::nullopt;
    return word == "true" ? 1 : 0;
}

// `word` as a double, as strtod reads it whole ("1.25", "nan", "-inf").
std::optional<double> parseDouble(const std::string& word)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0')
        return std::nullopt;
    return v;
}

// Reads the value of one complete type from words, and appends it to a
// message when there is one (else only checks it).
class Writer {
public:
    Writer(sd_bus_message* m, std::vector<std::string> words) : m_(m), words_(std::move(words)) {}

    // Takes the complete type at the start of `sig` and removes it from
    // `sig`; false when it or its words are not right.
    bool put(std::string_view& sig);
    bool allWordsUsed() const { return next_ == words_.size(); }

private:
    bool putStruct(std::string_view& sig);
    bool putBasic(char type);
    // Appends `value` as `type` when it was read.
    template <typename T>
    bool append(char type, const std::optional<T>& value)
    {
        return value && (!m_ || sd_bus_message_append_basic(m_, type, &*value) >= 0);
    }

    sd_bus_message* m_;
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

bool Writer::put(std::string_view& sig)
{
    if (sig.empty())
        return false;
    if (sig.front() == '(')
        return putStruct(sig);
    const char type = sig.front();
    sig.remove_prefix(1);
    return putBasic(type);
}

bool Writer::putStruct(std::string_view& sig)
{
    // The struct's contents: up to the parenthesis that closes the first.
    std::size_t depth = 0, end = 0;
    for (; end < sig.size(); ++end) {
        if (sig[end] == '(')
            ++depth;
        else if (sig[end] == ')' && --depth == 0)
            break;
    }
    if (end == sig.size() || end == 1)
        return false;
    const std::string contents(sig.substr(1, end - 1));
    sig.remove_prefix(end + 1);
    if (m_ && sd_bus_message_open_container(m_, 'r', contents.c_str()) < 0)
        return false;
    std::string_view inner = contents;
    while (!inner.empty()) {
        if (!put(inner))
            return false;
    }
    return !m_ || sd_bus_message_close_container(m_) >= 0;
}

bool Writer::putBasic(char type)
{
    if (next_ == words_.size())
        return false;
    const std::string& word = words_[next_++];
    switch (type) {
    case 'y': return append(type, parseInteger<std::uint8_t>(word));
    case 'b': return append(type, parseBoolean(word));
    case 'n': return append(type, parseInteger<std::int16_t>(word));
    case 'q': return append(type, parseInteger<std::uint16_t>(word));
    case 'i': return append(type, parseInteger<std::int32_t>(word));
    case 'u': return append(type, parseInteger<std::uint32_t>(word));
    case 'x': return append(type, parseInteger<std::int64_t>(word));
    case 't': return append(type, parseInteger<std::uint64_t>(word));
    case 'd': return append(type, parseDouble(word));
    case 's': return !m_ || sd_bus_message_append_basic(m_, 's', word.c_str()) >= 0;
    default: return false;
    }
}

// The words of `value`'s text: all of it for a lone string, else each run
// of non-blanks.
std::vector<std::string> wordsOf(const BusValue& value)
{
    if (value.signature == "s")
        return {value.text};
    std::vector<std::string> words;
    std::istringstream in(value.text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Writes `value` through a Writer on `m` (null: checks only).
bool write(sd_bus_message* m, const BusValue& value)
{
    Writer writer(m, wordsOf(value));
    std::string_view sig = value.signature;
    return writer.put(sig) && sig.empty() && writer.allWordsUsed();
}

}  // namespace

bool isValid(const BusValue& value)
{
    return write(nullptr, value);
}

bool appendValue(sd_bus_message* m, const BusValue& value, int depth)
{
    if (!isValid(value))
        return false;
    // The variants from the outside in: all "v" but the innermost.
    for (int i = 0; i < depth; ++i) {
        const char* contents = i + 1 < depth ? "v" : value.signature.c_str();
        if (sd_bus_message_open_container(m, 'v', contents) < 0)
            return false;
    }
    if (!write(m, value))
        return false;
    for (int i = 0; i < depth; ++i) {
        if (sd_bus_message_close_container(m) < 0)
            return false;
    }
    return true;
}

}  // namespace testsupport
