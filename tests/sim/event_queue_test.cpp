// The event queue against a plain list: whatever is scheduled, moved earlier
// or later, cancelled, or rescheduled from inside a callback fires in the
// order of time and then of scheduling, at its scheduled time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "sim/core/event_queue.h"

namespace {

using sim::Picos;

// The expected state: every pending event with its time and scheduling number.
struct Expected {
    struct Entry {
        Picos time;
        uint64_t seq;
    };
    std::vector<std::optional<Entry>> entries;
    uint64_t seq = 0;

    void schedule(std::size_t id, Picos t) { entries[id] = Entry{t, seq++}; }
    void cancel(std::size_t id) { entries[id].reset(); }
    // The event that must fire next, if any.
    std::optional<std::size_t> first() const {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i]) continue;
            if (!best || entries[i]->time < entries[*best]->time ||
                (entries[i]->time == entries[*best]->time && entries[i]->seq < entries[*best]->seq)) {
                best = i;
            }
        }
        return best;
    }
    Picos next_time() const {
        const auto f = first();
        return f ? entries[*f]->time : sim::kNever;
    }
};

struct Mix {
    const char* name;
    unsigned seed;
    unsigned events;
    Picos spread;        // times drawn from now .. now + spread: small spreads give many ties
    int reschedule_pct;  // a callback reschedules its own event (sometimes for now: same call)
    int other_pct;       // a callback moves or cancels another event
    int never_pct = 0;   // a schedule is for kNever: queued, and never fired
};
void PrintTo(const Mix& m, std::ostream* os) { *os << m.name; }

class EventQueueOrder : public ::testing::TestWithParam<Mix> {
protected:
    void SetUp() override {
        const Mix& m = GetParam();
        rng.seed(m.seed);
        expected.entries.resize(m.events);
        for (std::size_t id = 0; id < m.events; ++id) {
            events.push_back(std::make_unique<sim::Event>(queue, [this, id](Picos when) { fired(id, when); }));
        }
    }
    Picos draw(Picos from) { return from + std::uniform_int_distribution<Picos>(0, GetParam().spread)(rng); }
    bool chance(int pct) { return std::uniform_int_distribution<int>(0, 99)(rng) < pct; }
    std::size_t any() { return std::uniform_int_distribution<std::size_t>(0, events.size() - 1)(rng); }

    void schedule(std::size_t id, Picos t) {
        events[id]->schedule_at(t);
        expected.schedule(id, t);
    }
    void cancel(std::size_t id) {
        events[id]->cancel();
        expected.cancel(id);
    }
    void check_state() {
        ASSERT_EQ(queue.next_time(), expected.next_time());
        ASSERT_EQ(queue.deadline(), std::min(expected.next_time(), limit));
        for (std::size_t id = 0; id < events.size(); ++id) {
            ASSERT_EQ(events[id]->pending(), expected.entries[id].has_value()) << "event " << id;
        }
    }
    void fired(std::size_t id, Picos when) {
        const auto first = expected.first();
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(id, *first) << "fired out of order at " << when;
        ASSERT_EQ(when, expected.entries[id]->time);
        ASSERT_LE(when, now);
        expected.cancel(id);
        ASSERT_FALSE(events[id]->pending());
        ++fires;
        const Mix& m = GetParam();
        if (chance(m.reschedule_pct)) {
            schedule(id, chance(20) ? when : draw(when));
        }
        if (chance(m.other_pct)) {
            const std::size_t other = any();
            if (chance(30)) {
                cancel(other);
            } else {
                schedule(other, draw(now > m.spread ? now - m.spread : 0));  // earlier or later, maybe past
            }
        }
        check_state();
    }

    std::mt19937_64 rng;
    sim::EventQueue queue;
    std::vector<std::unique_ptr<sim::Event>> events;
    Expected expected;
    Picos now = 0;
    Picos limit = sim::kNever;
    unsigned fires = 0;
};

TEST_P(EventQueueOrder, FiresInTimeThenSchedulingOrder) {
    const Mix& m = GetParam();
    for (int round = 0; round < 3000; ++round) {
        const std::size_t id = any();
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        if (op < 5) {
            schedule(id, m.never_pct > 0 && chance(m.never_pct) ? sim::kNever : draw(now));  // new, or moved
        } else if (op < 7) {
            cancel(id);
        } else if (op < 8) {
            limit = draw(now);
            queue.set_limit(limit);
        } else {
            now += std::uniform_int_distribution<Picos>(0, m.spread / 2)(rng);
            queue.fire_due(now);
            ASSERT_GT(expected.next_time(), now) << "a due event was left in the queue";
        }
        check_state();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(fires, 300u);
}

INSTANTIATE_TEST_SUITE_P(Mixes, EventQueueOrder,
                         ::testing::Values(Mix{"ties", 1, 6, 3, 40, 30}, Mix{"few", 2, 3, 100, 60, 0},
                                           Mix{"many", 3, 40, 1000, 50, 50}, Mix{"self_only", 4, 12, 50, 90, 0},
                                           Mix{"others", 5, 20, 20, 10, 90},
                                           // more events than the queue first makes room for
                                           Mix{"crowd", 6, 150, 400, 50, 50},
                                           Mix{"never", 7, 10, 30, 40, 30, 15}),
                         [](const ::testing::TestParamInfo<Mix>& i) { return std::string(i.param.name); });

}  // namespace
