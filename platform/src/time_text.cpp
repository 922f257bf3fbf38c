#include "platform/time_text.h"

#include "platform/zone.h"

namespace platform {
namespace {

// Writes `value` (0..99) as two digits at `at`.
void putTwoDigits(std::string& text, std::size_t at, int value)
{
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string timeText(const cctz::civil_second& local)
{
    const int hour = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    std::string text = "Time: 00:00:00";
    putTwoDigits(text, 6, hour);
    putTwoDigits(text, 9, local.minute());
    putTwoDigits(text, 12, local.second());
    return text;
}

std::string timeText(std::chrono::system_clock::time_point when, const cctz::time_zone& zone)
{
    // floor, not a cast: a cast would round times before 1970 up.
    const auto whole = std::chrono::floor<std::chrono::seconds>(when);
    return timeText(cctz::convert(whole, zone));
}

std::string currentTimeText()
{
    return timeText(std::chrono::system_clock::now(), localZone());
}

}  // namespace platform
