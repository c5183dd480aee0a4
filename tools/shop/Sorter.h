/*
 * Sorts records by their operator< with an external merge sort. The order of calls is add() for
 * each record, finish() once, then next() until it returns false. Input that never fills the
 * buffer is sorted and served from memory; otherwise sorted runs lie one after another in a single
 * temporary file, and a heap of cursors, one for each run, picks the smallest current record. The
 * caller passes *error in empty, since a false from next() means the end or a failure and only
 * that text tells which.
 */
#pragma once
#include "shop/Spool.h"

#include <QTemporaryFile>

#include <algorithm>
#include <type_traits>
#include <vector>

// Records of one fixed-size kind, sorted in a bounded buffer: a full buffer is sorted and
// written to a temporary file as a run, and finish() merges the runs as next() reads them
// back. Memory holds the buffer (and, while merging, a block of each run), whatever the count.
template <class T>
class Sorter
{
    static_assert(std::is_trivially_copyable_v<T>, "records go to the file as they are");

public:
    static constexpr qsizetype DefaultBudget = 8 << 20;
    static constexpr size_t FanIn = 64;  // runs merged at once; more are merged in rounds first

    // The buffer holds at least 1024 records, however large T is. With the default budget and a T
    // of 16 bytes it holds 8388608 / 16 = 524288.
    explicit Sorter(qsizetype budget = DefaultBudget)
        : m_capacity(std::max<size_t>(1024, size_t(budget) / sizeof(T))) {}

    bool add(const T &t, QString *error)
    {
        if (m_buffer.capacity() == 0)
            m_buffer.reserve(m_capacity);
        m_buffer.push_back(t);
        return m_buffer.size() < m_capacity || spill(error);
    }

    // No more records: the first next() gives the smallest.
    bool finish(QString *error)
    {
        if (m_runs.empty()) {
            std::sort(m_buffer.begin(), m_buffer.end());
            m_inMemory = true;
            return true;
        }
        // The buffer is empty here when the last add() filled it exactly and spilled it; the test
        // avoids a run of no records.
        if (!m_buffer.empty() && !spill(error))
            return false;
        // The swap gives the memory back, which clear() would keep, before the merge allocates its
        // blocks.
        std::vector<T>().swap(m_buffer);
        // Each round turns 64 runs into one: 100 runs become 36 + 1 = 37, few enough for the final
        // merge.
        while (m_runs.size() > FanIn) {
            const std::vector<Run> some(m_runs.begin(), m_runs.begin() + FanIn);
            m_runs.erase(m_runs.begin(), m_runs.begin() + FanIn);
            if (!startMerge(some, error))
                return false;
            std::vector<T> out;
            out.reserve(m_capacity / 2);
            // Nothing else writes to the file during the round, so the appended blocks lie end to
            // end and one offset with a growing count describes the merged run.
            Run merged{m_end, 0};
            T t;
            while (nextMerged(&t, error)) {
                out.push_back(t);
                if (out.size() == out.capacity() && !append(&out, &merged, error))
                    return false;
            }
            // nextMerged() returns false on a failure too, so the text is checked before the last
            // partial block is written and the run is taken as whole.
            if (!error->isEmpty() || !append(&out, &merged, error))
                return false;
            m_runs.push_back(merged);
        }
        return startMerge(m_runs, error);
    }

    // The next record in order; false at the end, or with *error set.
    bool next(T *t, QString *error)
    {
        if (m_inMemory) {
            if (m_pos >= m_buffer.size())
                return false;
            *t = m_buffer[m_pos++];
            return true;
        }
        return nextMerged(t, error);
    }

private:
    struct Run {
        qint64 at = 0;     // bytes into the file
        qint64 count = 0;  // records
    };
    struct Cursor {
        Run left;
        std::vector<T> block;
        size_t pos = 0;
    };

    bool open(QString *error)
    {
        if (m_file.isOpen())
            return true;
        m_file.setFileTemplate(temporaryFileTemplate());
        if (!m_file.open()) {
            *error = temporaryFileFailure(m_file);
            return false;
        }
        return true;
    }

    // Writes the records at the file's end, as part of `run`.
    bool append(std::vector<T> *records, Run *run, QString *error)
    {
        const qint64 bytes = qint64(records->size() * sizeof(T));
        if (!open(error))
            return false;
        // Reads during a merge move the file's position, so each write seeks to the end first. The
        // flush makes a write error show up here, before the run is counted.
        if (!m_file.seek(m_end) || m_file.write(reinterpret_cast<const char *>(records->data()), bytes) != bytes || !m_file.flush()) {
            *error = temporaryFileFailure(m_file);
            return false;
        }
        m_end += bytes;
        run->count += qint64(records->size());
        records->clear();
        return true;
    }

    bool spill(QString *error)
    {
        std::sort(m_buffer.begin(), m_buffer.end());
        Run run{m_end, 0};
        if (!append(&m_buffer, &run, error))
            return false;
        m_runs.push_back(run);
        return true;
    }

    // Loads the cursor's next block, never more than was reserved for it, so resize() does not
    // reallocate. When the run has no records left the block comes back empty, which is how
    // callers see its end.
    bool fill(Cursor *c, QString *error)
    {
        const qint64 n = std::min<qint64>(c->left.count, qint64(c->block.capacity()));
        c->block.resize(size_t(n));
        c->pos = 0;
        const qint64 bytes = n * qint64(sizeof(T));
        if (n > 0 && (!m_file.seek(c->left.at) || m_file.read(reinterpret_cast<char *>(c->block.data()), bytes) != bytes)) {
            *error = temporaryFileFailure(m_file);
            return false;
        }
        c->left.at += bytes;
        c->left.count -= n;
        return true;
    }

    // The cursors' heap: the smallest current record on top.
    bool later(size_t x, size_t y) const
    {
        // The comparison is turned round because the standard heap functions keep the greatest
        // element on top, and the smallest record is wanted there.
        return m_cursors[y].block[m_cursors[y].pos] < m_cursors[x].block[m_cursors[x].pos];
    }
    void sift()
    {
        std::push_heap(m_heap.begin(), m_heap.end(), [this](size_t x, size_t y) { return later(x, y); });
    }

    bool startMerge(const std::vector<Run> &runs, QString *error)
    {
        m_cursors.clear();
        m_cursors.resize(runs.size());
        m_heap.clear();
        // The runs share the buffer's capacity: with 16-byte records and the default budget, 64
        // runs get 524288 / 64 = 8192 records each. The lower bound of about 64 KiB keeps reads
        // from becoming tiny, and a short run reserves only what it holds.
        const size_t each = std::max<size_t>(65536 / sizeof(T), m_capacity / runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            Cursor &c = m_cursors[i];
            c.left = runs[i];
            c.block.reserve(std::min<size_t>(each, size_t(runs[i].count)));
            if (!fill(&c, error))
                return false;
            if (!c.block.empty()) {
                m_heap.push_back(i);
                sift();
            }
        }
        return true;
    }

    bool nextMerged(T *t, QString *error)
    {
        if (m_heap.empty())
            return false;
        // pop_heap() compares the cursors' current records, so a position may move only
        // afterwards, when the smallest one's index is at the back and outside the heap.
        std::pop_heap(m_heap.begin(), m_heap.end(), [this](size_t x, size_t y) { return later(x, y); });
        const size_t i = m_heap.back();
        Cursor &c = m_cursors[i];
        *t = c.block[c.pos++];
        if (c.pos == c.block.size()) {
            if (!fill(&c, error))
                return false;
            // A run that is used up leaves the heap for good, since later() must not look into an
            // empty block.
            if (c.block.empty()) {
                m_heap.pop_back();
                std::vector<T>().swap(c.block);
                return true;
            }
        }
        // The index is still at the back of m_heap, and goes into the heap again by its cursor's
        // new record.
        sift();
        return true;
    }

    size_t m_capacity;
    std::vector<T> m_buffer;
    size_t m_pos = 0;
    bool m_inMemory = false;
    QTemporaryFile m_file;
    qint64 m_end = 0;
    std::vector<Run> m_runs;
    std::vector<Cursor> m_cursors;
    std::vector<size_t> m_heap;
};
