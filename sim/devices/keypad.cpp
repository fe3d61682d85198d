#include "sim/devices/keypad.h"

#include <algorithm>
#include <cctype>

#include "sim/core/time_text.h"

namespace sim {

namespace {

constexpr char kNames[4] = {'A', 'B', 'C', 'D'};
constexpr uint8_t kCodes[4] = {1, 2, 3, 4};  // the lines each key pulls low

}  // namespace

uint8_t Keypad::code_of(unsigned keys) {
    uint8_t code = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (keys & (1u << i)) code |= kCodes[i];
    }
    return code;
}

bool Keypad::parse_keys(const std::string& text, unsigned& keys) {
    unsigned found = 0;
    std::size_t i = 0;
    while (true) {
        if (i >= text.size()) return false;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c < 'A' || c > 'D') return false;
        const unsigned bit = 1u << (c - 'A');
        if (found & bit) return false;  // the same key twice
        found |= bit;
        ++i;
        if (i == text.size()) break;
        if (text[i] != '+') return false;
        ++i;
    }
    keys = found;
    return true;
}

std::string Keypad::names(unsigned keys) {
    std::string s;
    for (unsigned i = 0; i < 4; ++i) {
        if (keys & (1u << i)) {
            if (!s.empty()) s += '+';
            s += kNames[i];
        }
    }
    return s.empty() ? "none" : s;
}

std::string Keypad::parse_action(const std::string& arg, unsigned& keys, Picos& duration) {
    const auto colon = arg.find(':');
    if (!parse_keys(arg.substr(0, colon), keys)) {
        return "expected keys A, B, C or D, two together as K+L, then optionally :SECONDS";
    }
    duration = kDefaultTap;
    if (colon != std::string::npos && (!parse_seconds(arg.substr(colon + 1), duration) || duration == 0)) {
        return "the time a key is held must be a positive number of seconds";
    }
    return {};
}

Keypad::Keypad(DevicePort& port, Picos bounce, uint64_t seed)
    : port_(port),
      bounce_(bounce),
      random_(seed),
      driver_(port.pins()),
      contact_event_(port.events(), [this](Picos) { contact_event(); }),
      release_event_(port.events(), [this](Picos) { release_event(); }) {}

Keypad::~Keypad() = default;

unsigned Keypad::held() const {
    unsigned keys = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (contacts_[i].presses > 0) keys |= 1u << i;
    }
    return keys;
}

void Keypad::press(unsigned keys) {
    const unsigned before = held();
    for (unsigned i = 0; i < 4; ++i) {
        if (keys & (1u << i)) ++contacts_[i].presses;
    }
    changed(before ^ held());
}

void Keypad::release(unsigned keys) {
    const unsigned before = held();
    for (unsigned i = 0; i < 4; ++i) {
        if ((keys & (1u << i)) && contacts_[i].presses > 0) --contacts_[i].presses;
    }
    changed(before ^ held());
}

void Keypad::tap(unsigned keys, Picos duration) {
    press(keys);
    releases_.emplace(port_.now() + duration, keys);
    release_event_.schedule_at(releases_.begin()->first);
}

void Keypad::release_event() {
    while (!releases_.empty() && releases_.begin()->first <= port_.now()) {
        const unsigned keys = releases_.begin()->second;
        releases_.erase(releases_.begin());
        release(keys);
    }
    if (!releases_.empty()) release_event_.schedule_at(releases_.begin()->first);
}

Picos Keypad::chatter_interval() {
    std::uniform_int_distribution<Picos> d(kMinChatter, kMaxChatter);
    return d(random_);
}

// Keys whose held state changed: the contact follows at once (it touches
// first), and with a bounce time it chatters until it settles.
void Keypad::changed(unsigned keys) {
    if (keys == 0) return;
    const unsigned now_held = held();
    const Picos now = port_.now();
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned bit = 1u << i;
        if (!(keys & bit)) continue;
        closed_ = (now_held & bit) ? (closed_ | bit) : (closed_ & ~bit);
        Contact& c = contacts_[i];
        if (bounce_ > 0) {
            c.settles_at = now + bounce_;
            c.next_toggle = std::min(now + chatter_interval(), c.settles_at);
        } else {
            c.next_toggle = kNever;
        }
    }
    drive_lines();
    contact_event();
    if (on_change_) on_change_(now, now_held);
}

void Keypad::contact_event() {
    const Picos now = port_.now();
    const unsigned now_held = held();
    Picos next = kNever;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned bit = 1u << i;
        Contact& c = contacts_[i];
        if (c.next_toggle == kNever) continue;
        if (c.next_toggle <= now) {
            if (now >= c.settles_at) {
                closed_ = (now_held & bit) ? (closed_ | bit) : (closed_ & ~bit);
                c.next_toggle = kNever;
                continue;
            }
            closed_ ^= bit;
            c.next_toggle = std::min(now + chatter_interval(), c.settles_at);
        }
        next = std::min(next, c.next_toggle);
    }
    drive_lines();
    if (next == kNever) {
        contact_event_.cancel();
    } else {
        contact_event_.schedule_at(next);
    }
}

void Keypad::drive_lines() {
    const uint8_t code = code_of(closed_);
    for (unsigned line = 0; line < 3; ++line) {
        if (code & (1u << line)) {
            driver_.drive(kFirstLine + line, false, Strength::Weak);
        } else {
            driver_.release(kFirstLine + line);
        }
    }
}

}  // namespace sim
