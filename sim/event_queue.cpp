#include "sim/event_queue.h"

#include <utility>

namespace sim {

Event::Event(EventQueue& queue, Callback callback) : queue_(queue), callback_(std::move(callback)) {}

Event::~Event() { cancel(); }

void Event::schedule_at(Picos when) {
    time_ = when;
    seq_ = queue_.next_seq_++;
    if (pending()) {
        queue_.move(this);
    } else {
        queue_.insert(this);
    }
}

void Event::cancel() {
    if (pending()) {
        queue_.remove(this);
    }
}

EventQueue::~EventQueue() {
    for (Event* e : heap_) {
        e->index_ = -1;
    }
}

void EventQueue::fire_due(Picos now) {
    while (next_time_ <= now && !heap_.empty()) {
        Event* e = heap_[0];
        pop_root();
        e->callback_(e->time_);
    }
}

void EventQueue::fire_next() {
    Event* e = heap_[0];
    pop_root();
    e->callback_(e->time_);
}

// remove() of the earliest event: the last one takes its place and can only sink.
void EventQueue::pop_root() {
    Event* e = heap_[0];
    Event* last = heap_.back();
    heap_.pop_back();
    e->index_ = -1;
    if (last != e) {
        heap_[0] = last;
        sift_down(0);
    }
    refresh();
}

void EventQueue::insert(Event* e) {
    heap_.push_back(e);
    e->index_ = static_cast<int32_t>(heap_.size() - 1);
    sift_up(heap_.size() - 1);
    refresh();
}

void EventQueue::remove(Event* e) {
    const std::size_t i = static_cast<std::size_t>(e->index_);
    Event* last = heap_.back();
    heap_.pop_back();
    e->index_ = -1;
    if (last != e) {
        place(i, last);
        sift_up(i);
        sift_down(static_cast<std::size_t>(last->index_));
    }
    refresh();
}

void EventQueue::move(Event* e) {
    const std::size_t i = static_cast<std::size_t>(e->index_);
    sift_up(i);
    sift_down(static_cast<std::size_t>(e->index_));
    refresh();
}

void EventQueue::sift_up(std::size_t i) {
    Event* e = heap_[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!less(e, heap_[parent])) {
            break;
        }
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, e);
}

void EventQueue::sift_down(std::size_t i) {
    Event* e = heap_[i];
    const std::size_t n = heap_.size();
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && less(heap_[child + 1], heap_[child])) {
            ++child;
        }
        if (!less(heap_[child], e)) {
            break;
        }
        place(i, heap_[child]);
        i = child;
    }
    place(i, e);
}

}  // namespace sim
