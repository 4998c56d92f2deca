// LinkedList: the intrusive doubly linked list through a record's own next/prev pointers that the front
// and back queues keep their buffers on. head is the oldest entry; a record is on at most one list at a
// time; count follows every insertion and removal. The list owns nothing and takes no lock: its queue's
// mutex guards it.
#pragma once

#include <cstdint>

namespace zecam {

template <class T>
struct LinkedList {
    T* head = nullptr;
    T* tail = nullptr;
    uint32_t count = 0;

    bool empty() const { return head == nullptr; }
    uint32_t size() const { return count; }

    void pushBack(T* b) {
        b->next = nullptr;
        b->prev = tail;
        if (tail)
            tail->next = b;
        else
            head = b;
        tail = b;
        ++count;
    }
    void pushFront(T* b) {
        b->prev = nullptr;
        b->next = head;
        if (head)
            head->prev = b;
        else
            tail = b;
        head = b;
        ++count;
    }
    void unlink(T* b) {
        if (b->prev)
            b->prev->next = b->next;
        else
            head = b->next;
        if (b->next)
            b->next->prev = b->prev;
        else
            tail = b->prev;
        b->next = b->prev = nullptr;
        --count;
    }
    T* popFront() {
        T* b = head;
        if (b) unlink(b);
        return b;
    }
    // Forgets the entries without touching them (their owner frees or relinks them).
    void clear() {
        head = tail = nullptr;
        count = 0;
    }
};

} // namespace zecam
