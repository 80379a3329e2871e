// Decoding ahead (see decode_ahead.h). The ring has SLOTS slots, each a
// window's room and a record of what it holds: a piece of a member's output,
// or the end of a member with the decoder's result. The thread fills slots
// in order and the walk empties them in order; `produced` and `consumed`
// count them, under the platform's lock, and whoever waits for the other
// waits on its condition. The thread reads the member's bytes exactly as
// the walk's own decoder would: from the data's start the survey found, as
// many as the central header declares, never past the archive's data.
#include "engine/decode_ahead.h"

#include "engine/extract_context.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t SLOTS = 8;           // 256 KiB of output ahead
constexpr uint32_t SLOT_SIZE = WINDOW_SIZE;
constexpr uint32_t INPUT_SIZE = 16384;  // the thread's reads of the archive

struct Slot {
  uint32_t index;      // of the entry whose output it holds
  uint32_t count;      // bytes of output
  int64_t reached;
  uint8_t first;       // the member's first slot
  uint8_t end;         // the member's end: no output, the result
  uint8_t result;      // an InflateResult
};

bool allowed = true;
DecodeAheadCounts counts;   // bytes counted by the thread, members by the walk

}  // namespace

struct DecodeAhead {
  // Under the lock (the thread also reads stop and passed outside it).
  uint32_t produced;
  uint32_t consumed;
  bool stop;           // the walk is over: the thread leaves at its next step
  bool finished;       // the thread has produced all it will
  uint32_t passed;     // the walk has gone past the entries below this index
  Slot slots[SLOTS];

  // The walk's own.
  bool holding;        // the slot at `consumed` is the piece decode_ahead_next gave last
  uint32_t claimed;    // 1 + the index of the entry claimed and not taken yet; 0: none
  ThreadRef thread;

  // The thread's own.
  uint32_t index;      // the entry it decodes
  int64_t read_at;     // file offset of its next read
  int64_t read_end;
  uint64_t output;     // bytes of the member's output so far
  bool first;          // no slot of the member yet
  InflateState inflate;
  uint8_t* decode_buffer;   // INFLATE_BUFFER_SIZE bytes
  uint8_t* input;           // INPUT_SIZE bytes
  uint8_t* ring;            // SLOTS * SLOT_SIZE bytes
};

namespace {

// ---- the thread -------------------------------------------------------------

// A free slot, waited for; null when the walk is over.
Slot* free_slot(DecodeAhead& a) {
  threads_lock();
  while (a.produced - a.consumed == SLOTS && !a.stop) threads_wait();
  Slot* const slot = a.stop ? nullptr : &a.slots[a.produced % SLOTS];
  threads_unlock();
  return slot;
}

void publish(DecodeAhead& a, Slot* slot) {
  slot->index = a.index;
  slot->first = a.first ? 1 : 0;
  a.first = false;
  threads_lock();
  ++a.produced;
  threads_wake();
  threads_unlock();
}

// Whether the member in work is of no more use: the walk is over, or past
// it (and a member the walk passes over is never decoded to its end, however
// much output it would give). Read outside the lock.
bool pointless(const DecodeAhead& a) {
  return __atomic_load_n(&a.stop, __ATOMIC_RELAXED) || a.index < __atomic_load_n(&a.passed, __ATOMIC_RELAXED);
}

uint32_t refill_ahead(void* context, const uint8_t** data) {
  DecodeAhead& a = *static_cast<DecodeAhead*>(context);
  if (pointless(a)) return 0;
  const int64_t left = a.read_end - a.read_at;
  if (left <= 0) return 0;
  const uint32_t wanted = left < INPUT_SIZE ? static_cast<uint32_t>(left) : INPUT_SIZE;
  const uint32_t got = file_read_at(ctx.archive_file, static_cast<uint64_t>(a.read_at), a.input, wanted);
  a.read_at += got;
  *data = a.input;
  return got;
}

// The output in slots of a window each, an empty last piece too, as the
// walk's own decoder hands it on. Output past the declared size ends the
// member: the walk stops at it too.
InflateSinkAnswer take_ahead(void* context, const uint8_t* data, uint32_t count, bool) {
  DecodeAhead& a = *static_cast<DecodeAhead*>(context);
  do {
    Slot* const slot = pointless(a) ? nullptr : free_slot(a);
    if (slot == nullptr) return INFLATE_STOP;
    const uint32_t part = count < SLOT_SIZE ? count : SLOT_SIZE;
    mem_copy(a.ring + (slot - a.slots) * SLOT_SIZE, data, part);
    slot->count = part;
    slot->reached = a.read_at;
    slot->end = 0;
    publish(a, slot);
    data += part;
    count -= part;
    a.output += part;
    counts.bytes += part;
    if (a.output > ctx.places[a.index].size) return INFLATE_STOP;
  } while (count > 0);
  return INFLATE_GO_ON;
}

void decode_members(void* context) {
  DecodeAhead& a = *static_cast<DecodeAhead*>(context);
  for (a.index = 0; a.index < ctx.place_count; ++a.index) {
    const EntryPlace& place = ctx.places[a.index];
    if (!place.plain_deflated || (place.state != PLACE_FOUND && place.state != PLACE_RETRIED)) continue;
    a.read_at = place.data_start;
    a.read_end = place.data_end < ctx.archive_size ? place.data_end : ctx.archive_size;
    a.output = 0;
    a.first = true;
    const InflateSource source{refill_ahead, &a, a.read_end - a.read_at};
    const InflateSink sink{take_ahead, &a};
    const InflateResult result = inflate_stream(&a.inflate, source, sink);
    Slot* const slot = free_slot(a);
    if (slot == nullptr) break;
    slot->count = 0;
    slot->end = 1;
    slot->result = static_cast<uint8_t>(result);
    publish(a, slot);
  }
  threads_lock();
  a.finished = true;
  threads_wake();
  threads_unlock();
}

// ---- the walk's side --------------------------------------------------------

// The slot at `consumed`, waited for; null when the thread has ended
// without one. Under the lock.
Slot* next_slot(DecodeAhead& a) {
  while (a.consumed == a.produced && !a.finished) threads_wait();
  return a.consumed == a.produced ? nullptr : &a.slots[a.consumed % SLOTS];
}

// Empties the slot at `consumed`. Under the lock.
void release(DecodeAhead& a) {
  ++a.consumed;
  a.holding = false;
  threads_wake();
}

}  // namespace

void decode_ahead_allow(bool allow) { allowed = allow; }
DecodeAheadCounts decode_ahead_counts() { return counts; }

void decode_ahead_start() {
  if (!allowed || ctx.ahead != nullptr) return;
  bool any = false;
  for (uint32_t i = 0; i < ctx.place_count && !any; ++i) any = ctx.places[i].plain_deflated != 0;
  if (!any) return;
  DecodeAhead* const a = static_cast<DecodeAhead*>(mem_alloc(sizeof(DecodeAhead)));
  // The buffers in one block, left untouched until used.
  uint8_t* const memory = static_cast<uint8_t*>(mem_alloc(INFLATE_BUFFER_SIZE + INPUT_SIZE + SLOTS * SLOT_SIZE));
  if (a == nullptr || memory == nullptr) {
    mem_free(a);
    mem_free(memory);
    return;
  }
  mem_fill(a, 0, sizeof *a);
  a->decode_buffer = memory;
  a->input = memory + INFLATE_BUFFER_SIZE;
  a->ring = a->input + INPUT_SIZE;
  a->inflate.buffer = a->decode_buffer;
  a->inflate.path = ctx.inflate.path;
  a->inflate.lengths_without_distances = ctx.inflate.lengths_without_distances;
  a->thread = thread_start(decode_members, a);
  if (a->thread == 0) {
    mem_free(memory);
    mem_free(a);
    return;
  }
  ctx.ahead = a;
}

void decode_ahead_stop() {
  DecodeAhead* const a = ctx.ahead;
  if (a == nullptr) return;
  threads_lock();
  __atomic_store_n(&a->stop, true, __ATOMIC_RELAXED);   // read by the thread's reads too, outside the lock
  threads_wake();
  threads_unlock();
  thread_join(a->thread);
  inflate_free_tables(&a->inflate);
  mem_free(a->decode_buffer);
  mem_free(a);
  ctx.ahead = nullptr;
}

bool decode_ahead_claim(uint32_t index) {
  DecodeAhead* const a = ctx.ahead;
  if (a == nullptr) return false;
  __atomic_store_n(&a->passed, index, __ATOMIC_RELAXED);
  a->claimed = 0;
  if (index >= ctx.place_count || !ctx.places[index].plain_deflated) return false;
  threads_lock();
  if (a->holding) release(*a);
  bool claimed = false;
  for (;;) {
    const Slot* const slot = next_slot(*a);
    if (slot == nullptr || slot->index > index) break;
    // An earlier entry's, or the rest of this one's from a pass that left
    // it early: this entry's output from its start is not there any more.
    if (slot->index < index || !slot->first) {
      release(*a);
      continue;
    }
    claimed = true;
    a->claimed = index + 1;
    break;
  }
  threads_unlock();
  return claimed;
}

bool decode_ahead_holds(uint32_t index) { return ctx.ahead != nullptr && ctx.ahead->claimed == index + 1; }

bool decode_ahead_next(AheadPiece* piece, InflateResult* result) {
  DecodeAhead& a = *ctx.ahead;
  if (a.claimed != 0) ++counts.members;
  a.claimed = 0;   // taken now, once only
  threads_lock();
  if (a.holding) release(a);
  const Slot* const slot = next_slot(a);
  bool more = false;
  if (slot == nullptr) {
    // Only a stopped thread ends inside a member, and the walk stops it
    // only once it is done with members.
    *result = INFLATE_BAD_DATA;
  } else if (slot->end) {
    *result = static_cast<InflateResult>(slot->result);
    release(a);
  } else {
    piece->data = a.ring + (slot - a.slots) * SLOT_SIZE;
    piece->count = slot->count;
    piece->reached = slot->reached;
    a.holding = true;
    more = true;
  }
  threads_unlock();
  return more;
}
