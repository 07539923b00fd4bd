#include "protocol/serial_ledger.h"

#include "base/format.h"
#include "protocol/command_builders.h"
#include "protocol/job_header.h"
#include "protocol/channel_log.h"
#include "state/gauge_model.h"
#include "state/ui_sink.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

namespace {

using tebrin::ChannelCount;

// Bounds of the record. A channel whose programmer never takes a new block keeps collecting the
// blocks a search may have moved to it; beyond the bound the oldest count as taken only, and as
// its programmer may still number by it, no chip starts on the channel until it takes a block.
// Spent runs beyond theirs merge, oldest first, into runs that cover the numbers between.
constexpr size_t MaxHeldRuns = 64;
constexpr size_t MaxSpentRuns = 4096;
// A run that goes round the whole number range is looked at number by number, up to this many.
constexpr uint32_t MaxNextLooks = 4096;

uint32_t NumberAt(const TSnRun &r, uint32_t k) { return r.First + r.Step * k; }

// k = From .. To - 1 of the run's numbers hold n.
bool Holds(const TSnRun &r, uint32_t from, uint32_t to, uint32_t n)
{
    if (to <= from)
        return false;
    const uint32_t d = n - NumberAt(r, from);
    if (r.Step == 0)
        return d == 0;
    return d % r.Step == 0 && d / r.Step < to - from;
}

// Numbers a good chip took under the run: the counts below Hi not forgiven by typing.
bool RunTook(const TSnRun &r, uint32_t n) { return Holds(r, r.Base, r.Hi, n); }

constexpr int64_t Circle = int64_t{1} << 32;

// A run counts up from its first number. Once its numbers (or the next one its programmer
// writes, at count hi) went past 0xFFFFFFFF, it goes on from 0: a number below its first number
// then lies in that part, after 0xFFFFFFFF; else it lies before the run, in plain order.
int64_t PositionIn(const TSnRun &r, uint32_t hi, uint32_t x)
{
    const bool wrapped = int64_t{r.First} + int64_t{r.Step} * hi >= Circle;
    return x >= r.First || !wrapped ? int64_t{x} : int64_t{x} + Circle;
}

// The counts k in [from, to) whose numbers lie among the `len` numbers counted up from x, in the
// run's direction (see PositionIn, wrapping by the run's Hi): [first, end), empty when first >= end.
std::pair<int64_t, int64_t> CountsIn(const TSnRun &r, uint32_t from, uint32_t to, uint32_t x, int64_t len)
{
    const int64_t p = PositionIn(r, r.Hi, x), end = p + len, first = r.First, step = r.Step;
    if (step == 0)
        return first >= p && first < end ? std::pair<int64_t, int64_t>{from, to} : std::pair<int64_t, int64_t>{0, 0};
    const int64_t k1 = p <= first ? 0 : (p - first + step - 1) / step;
    const int64_t k2 = end <= first ? 0 : (end - first + step - 1) / step;
    return {std::max<int64_t>(k1, from), std::min<int64_t>(k2, to)};
}

// How far past x, counted up from it, the last (or first) taken count of those in [from, to)
// that lie among the `len` numbers from x; -1 when none does.
int64_t OffsetOfTaken(const TSnRun &r, uint32_t from, uint32_t to, uint32_t x, int64_t len, bool last)
{
    const auto [k1, k2] = CountsIn(r, from, to, x, len);
    if (k1 >= k2)
        return -1;
    const int64_t k = last ? k2 - 1 : k1;
    return int64_t{r.First} + int64_t{r.Step} * k - PositionIn(r, r.Hi, x);
}

// The two oldest spent runs become one run of every number from the lowest to the highest they
// took (seen from the second): more numbers count as taken, none is forgotten. It belongs to no
// block, so no holder of either block passes over it.
void MergeOldestSpent()
{
    std::vector<TSnRun> &spent = SnLedger.Spent;
    if (spent.size() < 2)
        return;
    const TSnRun a = spent[0], b = spent[1];
    const uint32_t origin = NumberAt(b, b.Base);
    int64_t lo = 0, hi = 0;
    for (const TSnRun *r : {&a, &b}) {
        const int64_t first = static_cast<int32_t>(NumberAt(*r, r->Base) - origin);
        const int64_t last = first + static_cast<int64_t>(r->Hi - r->Base - 1) * r->Step;
        lo = std::min(lo, first);
        hi = std::max(hi, last);
    }
    TSnRun m;
    m.First = origin + static_cast<uint32_t>(lo);
    m.Step = 1;
    m.Hi = static_cast<uint32_t>(std::min<int64_t>(hi - lo + 1, UINT32_MAX));
    spent.erase(spent.begin());
    spent[0] = m;
}

void Spend(const TSnRun &r)
{
    if (r.Hi <= r.Base)
        return;
    for (TSnRun &s : SnLedger.Spent)
        if (s.Id == r.Id && s.First == r.First && s.Step == r.Step) {
            s.Base = std::min(s.Base, r.Base);
            s.Hi = std::max(s.Hi, r.Hi);
            s.TypedHi = std::max(s.TypedHi, r.TypedHi);
            return;
        }
    if (SnLedger.Spent.size() >= MaxSpentRuns)
        MergeOldestSpent();
    SnLedger.Spent.push_back(r);
}

// The channel's programmer may hold the run too; one entry per block, its count range widened.
void Hold(int ch, const TSnRun &r)
{
    std::vector<TSnRun> &held = SnLedger.Held[ch];
    for (TSnRun &h : held)
        if (h.Id == r.Id) {
            h.Lo = std::min(h.Lo, r.Lo);
            h.Hi = std::max(h.Hi, r.Hi);
            h.Base = std::min(h.Base, r.Base);
            h.TypedHi = std::max(h.TypedHi, r.TypedHi);
            return;
        }
    if (held.size() >= MaxHeldRuns) {
        auto oldest = std::min_element(held.begin(), held.end(),
                                       [](const TSnRun &a, const TSnRun &b) { return a.Id < b.Id; });
        Spend(*oldest);
        held.erase(oldest);
        SnLedger.Unfollowed[ch] = true;
    }
    held.push_back(r);
}

void ClearPending(int ch)
{
    SnLedger.Pending[ch] = TSnRun{};
    SnLedger.PendingNumbers[ch] = false;
}

// The programmer on the channel, named once for as long as it cannot have changed.
uint32_t OwnerOf(int ch)
{
    if (SnLedger.Owner[ch] == 0)
        SnLedger.Owner[ch] = SnLedger.NextOwner++;
    return SnLedger.Owner[ch];
}

// Sent and not answered: the programmer holds the old block or the new one.
void SettleUnanswered(int ch)
{
    if (SnLedger.Pending[ch].Id == 0)
        return;
    if (SnLedger.PendingNumbers[ch])
        Hold(ch, SnLedger.Pending[ch]);
    SnLedger.Known[ch] = true;
    ClearPending(ch);
}

template <typename F> void ForEachRun(F f)
{
    for (int ch = 0; ch < ChannelCount; ++ch)
        for (const TSnRun &r : SnLedger.Held[ch])
            f(r);
    for (const TSnRun &r : SnLedger.Spent)
        f(r);
}

// Every run with the end of its counts that count as taken: a chip running on the channel may
// take the next number of the block its programmer holds.
template <typename F> void ForEachTaken(F f)
{
    for (int ch = 0; ch < ChannelCount; ++ch)
        for (const TSnRun &r : SnLedger.Held[ch])
            f(r, SnLedger.InFlight[ch] && r.Hi < UINT32_MAX ? r.Hi + 1 : r.Hi);
    for (const TSnRun &r : SnLedger.Spent)
        f(r, r.Hi);
}

// A block the channel's programmer was given when no block of this run was sent to it: the one
// a Download of the present settings gives, from S/N Initial of its first chip.
void GuessBlock(int ch)
{
    if (SnLedger.Known[ch] || !SnLedger.Held[ch].empty() || Sn.SnFlags == 0)
        return;
    if (!SnLedger.HasGuessBase) {
        SnLedger.HasGuessBase = true;
        SnLedger.GuessBase = static_cast<uint32_t>(Sn.SnValue);
    }
    TSnRun r;
    r.Id = SnLedger.NextId++;
    r.First = SnLedger.GuessBase + (static_cast<uint32_t>(ConfigFirstSerial(ch)) - static_cast<uint32_t>(Sn.SnValue));
    r.Step = ConfigSerialStep();
    r.Owner = OwnerOf(ch);
    SnLedger.Held[ch].push_back(r);
}

// x with a * x == 1 (mod m), for a and m without common factor (m >= 1).
int64_t InverseMod(int64_t a, int64_t m)
{
    int64_t r0 = m, r1 = a % m, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
        std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
    }
    return (t0 % m + m) % m;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The least i in [0, pCount) with p + pStep * i == q + qStep * j for a j in [0, qCount), both
// sides unwrapped (spans below 2^32; q placed at offset qAt from p); -1 when there is none.
int64_t FirstMeeting(int64_t pStep, int64_t pCount, int64_t qAt, int64_t qStep, int64_t qCount)
{
    if (qAt > pStep * (pCount - 1) || qAt + qStep * (qCount - 1) < 0)
        return -1;
    if (pStep == 0)
        return qAt <= 0 && (qStep == 0 ? qAt == 0 : -qAt % qStep == 0 && -qAt / qStep < qCount) ? 0 : -1;
    if (qStep == 0)
        return qAt % pStep == 0 && qAt / pStep < pCount ? qAt / pStep : -1;
    // pStep * i - qStep * j == qAt: i runs over one residue class modulo qStep / g, and j grows
    // with i, so the least i with j >= 0 is the only one to look at.
    const int64_t g = std::gcd(pStep, qStep);
    if (qAt % g != 0)
        return -1;
    const int64_t ps = pStep / g, qs = qStep / g, c = qAt / g;
    const int64_t i0 = qs == 1 ? 0 : ((c % qs + qs) % qs) * InverseMod(ps % qs, qs) % qs;
    const int64_t least = std::max<int64_t>(0, -FloorDiv(-c, ps));
    const int64_t i = least + ((i0 - least) % qs + qs) % qs;
    if (i >= pCount)
        return -1;
    return (ps * i - c) / qs < qCount ? i : -1;
}

// The first of the counts [pFrom, pTo] of run p whose number run q gives at a count in
// [qFrom, qTo), 32-bit and wrapping; -1 when none.
int64_t FirstCommon(const TSnRun &p, uint32_t pFrom, uint32_t pTo, const TSnRun &q, uint32_t qFrom, uint32_t qTo)
{
    if (qTo <= qFrom || pTo < pFrom)
        return -1;
    constexpr int64_t Circle = int64_t{1} << 32;
    const int64_t pCount = int64_t{pTo} - pFrom + 1, qCount = int64_t{qTo} - qFrom;
    if (int64_t{p.Step} * (pCount - 1) >= Circle || int64_t{q.Step} * (qCount - 1) >= Circle) {
        // A run that goes round the whole range: number by number, as far as that is cheap.
        for (int64_t k = 0; k < std::min<int64_t>(pCount, MaxNextLooks); ++k)
            if (Holds(q, qFrom, qTo, NumberAt(p, pFrom + static_cast<uint32_t>(k))))
                return k;
        return -1;
    }
    const int64_t at = NumberAt(q, qFrom) - NumberAt(p, pFrom);
    int64_t best = -1;
    for (const int64_t qAt : {at, at - Circle}) {
        const int64_t i = FirstMeeting(p.Step, pCount, qAt, q.Step, qCount);
        if (i >= 0 && (best < 0 || i < best))
            best = i;
    }
    return best;
}

} // namespace

void SnLedgerBlockSent(int ch)
{
    if (ch < 0 || ch >= ChannelCount)
        return;
    SettleUnanswered(ch);
    // No port behind the channel: no programmer gets the block.
    if (!ChannelHasPort(ch))
        return;
    TSnRun r;
    r.Id = SnLedger.NextId++;
    r.First = static_cast<uint32_t>(ConfigFirstSerial(ch));
    r.Step = ConfigSerialStep();
    r.Owner = OwnerOf(ch);
    SnLedger.Pending[ch] = r;
    SnLedger.PendingNumbers[ch] = Sn.SnFlags != 0;
}

void SnLedgerBlockAcknowledged(int ch)
{
    if (ch < 0 || ch >= ChannelCount || SnLedger.Pending[ch].Id == 0)
        return;
    for (const TSnRun &r : SnLedger.Held[ch])
        Spend(r);
    SnLedger.Held[ch].clear();
    if (SnLedger.PendingNumbers[ch])
        SnLedger.Held[ch].push_back(SnLedger.Pending[ch]);
    SnLedger.RowStep = static_cast<uint16_t>(SnLedger.Pending[ch].Step);
    SnLedger.Known[ch] = true;
    SnLedger.Unfollowed[ch] = false;
    ClearPending(ch);
}

void SnLedgerBlockRefused(int ch)
{
    if (ch >= 0 && ch < ChannelCount)
        ClearPending(ch);
}

void SnLedgerOperationEnded(int ch)
{
    if (ch < 0 || ch >= ChannelCount)
        return;
    SnLedger.InFlight[ch] = false;
    SettleUnanswered(ch);
}

void SnLedgerChipUnanswered(int ch)
{
    if (ch < 0 || ch >= ChannelCount || !SnLedger.InFlight[ch])
        return;
    SnLedger.InFlight[ch] = false;
    GuessBlock(ch);
    for (TSnRun &r : SnLedger.Held[ch])
        if (r.Hi < UINT32_MAX)
            ++r.Hi;
}

void SnLedgerProgrammersMayMove()
{
    std::vector<TSnRun> all;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        SettleUnanswered(ch);
        SnLedgerChipUnanswered(ch);
        // Whoever answers on the channel next is not known to be the one that was there.
        SnLedger.Owner[ch] = 0;
        all.insert(all.end(), SnLedger.Held[ch].begin(), SnLedger.Held[ch].end());
    }
    // A channel given more blocks than it may hold lets go of its oldest, as above: a programmer
    // the record let go of may now be on any channel, and each of them then holds its blocks.
    for (int ch = 0; ch < ChannelCount; ++ch)
        for (const TSnRun &r : all)
            Hold(ch, r);
}

void SnLedgerGoodChip(int ch)
{
    if (ch < 0 || ch >= ChannelCount)
        return;
    // The chip's answer came: it is counted here, not as one still running.
    SnLedger.InFlight[ch] = false;
    GuessBlock(ch);
    for (TSnRun &r : SnLedger.Held[ch]) {
        ++r.Lo;
        ++r.Hi;
    }
}

void SnLedgerTyped(uint32_t value, bool isNumber)
{
    // The chips made before the first key count; those made while the operator types do not.
    if (!SnLedger.TypedPending) {
        for (auto &held : SnLedger.Held)
            for (TSnRun &r : held)
                r.TypedHi = r.Hi;
        for (TSnRun &r : SnLedger.Spent)
            r.TypedHi = r.Hi;
    }
    SnLedger.TypedPending = true;
    SnLedger.TypedValue = value;
    if (!isNumber)
        SnLedger.TypedValue = ~value;   // matches no field read with `value`
}

void SnLedgerFieldRead(uint32_t field)
{
    if (!SnLedger.TypedPending)
        return;
    SnLedger.TypedPending = false;
    // The program set the field since (a project, a move): the typing is not what it holds.
    if (field == SnLedger.TypedValue) {
        // Handed back: the counts made before the typing whose numbers lie from the typed one up
        // to 0xFFFFFFFF, counted in the run's direction; those before it (and a wrapped run's
        // numbers from 0 on, when it lies at or below them) stay taken.
        const int64_t len = Circle - field;
        std::vector<TSnRun> tails;
        std::vector<TSnRun> &spent = SnLedger.Spent;
        for (size_t i = 0; i < spent.size();) {
            TSnRun &r = spent[i];
            if (r.TypedHi >= r.Hi) {
                const auto [k1, k2] = CountsIn(r, r.Base, r.Hi, field, len);
                if (k1 < k2) {
                    if (k2 < r.Hi) {
                        TSnRun tail = r;
                        tail.Base = static_cast<uint32_t>(k2);
                        tails.push_back(tail);
                    }
                    r.Hi = static_cast<uint32_t>(k1);
                }
            }
            if (r.Hi <= r.Base)
                spent.erase(spent.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        for (auto &held : SnLedger.Held)
            for (TSnRun &r : held) {
                const uint32_t typedHi = std::min(r.TypedHi, r.Hi);
                const auto [k1, k2] = CountsIn(r, r.Base, typedHi, field, len);
                if (k1 >= k2)
                    continue;
                TSnRun head = r;
                head.Hi = static_cast<uint32_t>(k1);
                Spend(head);
                if (k2 < typedHi) {
                    TSnRun tail = r;
                    tail.Base = static_cast<uint32_t>(k2);
                    tail.Hi = typedHi;
                    tails.push_back(tail);
                }
                r.Base = typedHi;
            }
        // Kept apart from the heads, so that no merge covers the numbers handed back.
        for (const TSnRun &t : tails) {
            if (spent.size() >= MaxSpentRuns)
                MergeOldestSpent();
            spent.push_back(t);
        }
    }
    for (auto &held : SnLedger.Held)
        for (TSnRun &r : held)
            r.TypedHi = 0;
    for (TSnRun &r : SnLedger.Spent)
        r.TypedHi = 0;
}

uint16_t SnLedgerRowStep()
{
    const uint16_t step = SnLedger.RowStep ? SnLedger.RowStep : ConfigSerialStep();
    return step ? step : 1;
}

namespace {

// The furthest (or nearest) taken number among the `len` numbers counted up from x, as its
// distance from x; -1 when none is taken there.
int64_t TakenOffset(uint32_t x, int64_t len, bool furthest)
{
    int64_t best = -1;
    ForEachTaken([&](const TSnRun &r, uint32_t hi) {
        const int64_t at = OffsetOfTaken(r, r.Base, hi, x, len, furthest);
        if (at >= 0 && (best < 0 || (furthest ? at > best : at < best)))
            best = at;
    });
    return best;
}

// The first of the `len` numbers counted up from x (across 0xFFFFFFFF) that is taken, as its
// distance from x; -1 when none is. Number for number, whichever way the runs count.
int64_t FirstTakenInRow(uint32_t x, uint32_t len)
{
    TSnRun row;
    row.First = x;
    row.Step = 1;
    int64_t first = -1;
    ForEachTaken([&](const TSnRun &r, uint32_t hi) {
        const int64_t k = FirstCommon(row, 0, len - 1, r, r.Base, hi);
        if (k >= 0 && (first < 0 || k < first))
            first = k;
    });
    return first;
}

} // namespace

uint32_t SnLedgerFirstPast(uint32_t from)
{
    const int64_t step = SnLedgerRowStep();
    // Past every number taken from `from` up, in plain order (a wrapped run's numbers from 0 on
    // count after its high ones); numbers below `from` are not passed.
    const int64_t last = TakenOffset(from, Circle, true);
    int64_t moved = last < 0 ? 0 : (last / step + 1) * step;
    // Nor does the row it lands on, where the Download's programmers start, hold a taken number:
    // a row that runs past 0xFFFFFFFF onto numbers taken from 0 on, or that lands on the high
    // numbers of a run which went past 0xFFFFFFFF, moves on by whole rows.
    for (uint32_t k = 0; k < MaxNextLooks && FirstTakenInRow(from + static_cast<uint32_t>(moved), static_cast<uint32_t>(step)) >= 0; ++k)
        moved += step;
    return from + static_cast<uint32_t>(moved);
}

bool SnLedgerTaken(uint32_t number)
{
    bool taken = false;
    ForEachRun([&](const TSnRun &r) { taken = taken || RunTook(r, number); });
    return taken;
}

std::string SnLedgerMovedLine(uint32_t from, uint32_t to)
{
    // The nearest taken number from `from` on, looking as the move does: past the numbers taken
    // from `from` up, else the first one in a row it moved on from.
    const int64_t distance = static_cast<uint32_t>(to - from);
    int64_t nearest = TakenOffset(from, Circle, false);
    if (nearest < 0 || nearest >= distance) {
        nearest = -1;
        const int64_t step = SnLedgerRowStep();
        for (int64_t at = 0; at < distance && at < step * MaxNextLooks && nearest < 0; at += step) {
            const int64_t k = FirstTakenInRow(from + static_cast<uint32_t>(at), static_cast<uint32_t>(step));
            if (k >= 0)
                nearest = at + k;
        }
    }
    const uint32_t met = nearest < 0 ? from : from + static_cast<uint32_t>(nearest);
    return Format("S/N 0x%0.8x was written already: S/N Initial moves on to 0x%0.8x.", met, to);
}

namespace {

void RefuseChipStart(const std::string &line, int ch)
{
    LogLine(line, ch);
    // The chip in the socket stays unprogrammed: a red bar, not the last chip's blue one.
    if (TGaugeModel *g = Ui().ChannelGauges(ch)) {
        g->SetForeColor(clRed);
        g->SetProgress(g->MaxValue());
    }
}

} // namespace

bool SnLedgerChipMayStart(int ch)
{
    if (ch < 0 || ch >= ChannelCount)
        return false;
    // No port behind the channel: no programmer writes anything there; the run goes nowhere and
    // ends by its time-out.
    if (!ChannelHasPort(ch))
        return true;
    if (SnLedger.Unfollowed[ch]) {
        RefuseChipStart("Too many S/N blocks unacknowledged: Download again!", ch);
        return false;
    }
    // Run against run, not number against number: a chip start stays cheap however wide the
    // counts and however long the record. Not against the other blocks the channel holds, nor
    // any block sent to the same programmer: it holds only one of them, and the chips counted
    // under the others are the ones it made under that one. (Their numbers from before they
    // parted lie below the later block's first number, unless the operator typed it there.)
    for (const TSnRun &r : SnLedger.Held[ch]) {
        int64_t first = -1;
        const auto note = [&first](int64_t k) {
            if (k >= 0 && (first < 0 || k < first))
                first = k;
        };
        for (int d = 0; d < ChannelCount; ++d) {
            if (d == ch)
                continue;
            for (const TSnRun &s : SnLedger.Held[d]) {
                if (s.Id == r.Id || s.Owner == r.Owner)
                    continue;
                note(FirstCommon(r, r.Lo, r.Hi, s, s.Base, s.Hi));
                // A chip running there may be about to take a number under the block.
                if (SnLedger.InFlight[d] && s.Hi < UINT32_MAX)
                    note(FirstCommon(r, r.Lo, r.Hi, s, s.Lo, s.Hi + 1));
            }
        }
        for (const TSnRun &s : SnLedger.Spent)
            if (s.Id != r.Id)
                note(FirstCommon(r, r.Lo, r.Hi, s, s.Base, s.Hi));
        if (first >= 0) {
            const uint32_t n = NumberAt(r, r.Lo + static_cast<uint32_t>(first));
            RefuseChipStart(Format("S/N 0x%0.8x is written already: Download again!", n), ch);
            return false;
        }
    }
    SnLedger.InFlight[ch] = true;
    return true;
}
