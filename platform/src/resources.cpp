/*
 * Keeps a process-wide list of resource tables, each tied to a module, and answers lookups of
 * strings and binary data by module, id and language. Registration resolves the table's module,
 * notes whether its entries are in id order, and adds it to the list. A lookup takes the registry
 * mutex, narrows the matching tables to the wanted id and picks the entry whose language ranks
 * best. Unregistering drops the table first and then releases its image registration.
 */
#include "platform/resources.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace plat {
namespace {

struct Registered {
    const ResourceTable* table;
    Instance module;
    bool strings_sorted;  // by id, as rescomp writes them: lookups bisect
    bool rcdata_sorted;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registered> tables;
};

Registry& registry() {
    // Never destroyed: deliverables unregister from their own destructors,
    // which may run after this library's statics at exit.
    static Registry* r = new Registry;
    return *r;
}

template <typename T>
std::span<const T> entries(const T* first, size_t count) {
    // A null array counts as empty whatever its count says, so callers can iterate without
    // checking.
    return first ? std::span<const T>(first, count) : std::span<const T>();
}

template <typename T>
bool sorted_by_id(std::span<const T> items) {
    return std::is_sorted(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

template <typename T>
std::span<const T> with_id(std::span<const T> items, bool sorted, uint32_t id) {
    // An unsorted table is returned whole, so the caller must still compare ids itself.
    if (!sorted) return items;
    // With ids 5, 7, 7, 9 and a request for 7, the bounds land on positions 1 and 3, giving both
    // 7s; an absent id gives an empty range.
    auto lo = std::lower_bound(items.begin(), items.end(), id, [](const T& e, uint32_t v) { return e.id < v; });
    auto hi = std::upper_bound(lo, items.end(), id, [](uint32_t v, const T& e) { return v < e.id; });
    return std::span<const T>(lo, hi);
}

constexpr int kNoMatch = 100;

// How well an entry's language answers a request; lower is better.
int match_rank(uint16_t have, uint16_t want) {
    const uint16_t have_primary = primary_language(have);
    // A neutral request accepts any language, preferring neutral entries, then English, then the
    // rest.
    if (want == kLangNeutral) {
        if (have_primary == 0) return have == 0 ? 1 : 2;
        return have_primary == kLangEnglish ? 3 : 4;
    }
    if (have == want) return 1;
    // Within the same primary language, an entry without a sublanguage (2) beats one with a
    // different sublanguage (3); neutral entries (5, 6) are the last resort.
    if (have_primary == primary_language(want)) return have == have_primary ? 2 : 3;
    if (have_primary == 0) return have == 0 ? 5 : 6;
    return kNoMatch;
}

// The best entry of the module with that id over all its tables; of equal
// matches the lowest language id wins, so the answer never depends on order.
template <typename T, typename Usable>
const T* best_entry(Instance module, uint32_t id, uint16_t language,
                    std::span<const T> (*items_of)(const Registered&), bool Registered::*sorted,
                    Usable usable) {
    const T* best = nullptr;
    int best_rank = kNoMatch;
    // The caller must already hold the registry mutex, and the result points into the registered
    // table itself.
    for (const Registered& reg : registry().tables) {
        if (reg.module != module) continue;
        for (const T& e : with_id(items_of(reg), reg.*sorted, id)) {
            if (e.id != id || !usable(e)) continue;
            int rank = match_rank(e.language, language);
            // The kNoMatch test matters while best is still null: best_rank then equals kNoMatch,
            // and an unusable language would otherwise reach best->language.
            if (rank < best_rank || (rank == best_rank && rank != kNoMatch && e.language < best->language)) {
                best = &e;
                best_rank = rank;
            }
        }
    }
    return best;
}

std::span<const ResString> strings_of(const Registered& r) {
    return entries(r.table->strings, r.table->string_count);
}

std::span<const ResData> rcdata_of(const Registered& r) {
    return entries(r.table->rcdata, r.table->rcdata_count);
}

}  // namespace

void register_resources(const ResourceTable* table) {
    if (!table || !table->module || !*table->module) return;
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        for (const Registered& r : reg.tables)
            if (r.table == table) return;
    }
    // Outside our lock: the loader may call back into us from another
    // image's initialiser while it resolves the address.
    Instance module = module_register_image_at(table->module, table);
    if (module == 0) return;
    Registered entry{table, module, false, false};
    // Order is checked once, here, so the ids must not change while the table is registered.
    entry.strings_sorted = sorted_by_id(strings_of(entry));
    entry.rcdata_sorted = sorted_by_id(rcdata_of(entry));
    std::lock_guard lock(reg.mutex);
    reg.tables.push_back(entry);
}

void unregister_resources(const ResourceTable* table) {
    if (!table) return;
    Registry& reg = registry();
    size_t removed;
    {
        std::lock_guard lock(reg.mutex);
        removed = std::erase_if(reg.tables, [table](const Registered& r) { return r.table == table; });
    }
    // Runs after the lock is released, and only if the table was listed, so a repeated or
    // unmatched call leaves the image registration alone.
    if (removed) module_unregister_image_at(table);
}

bool find_string(Instance module, uint32_t id, uint16_t language, std::string* out) {
    if (out) out->clear();
    if (module == 0) return false;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Empty strings don't count as usable, so a blank translation falls back to the next best
    // language.
    const ResString* s = best_entry<ResString>(module, id, language, strings_of, &Registered::strings_sorted,
                                               [](const ResString& e) { return e.text && *e.text; });
    if (!s) return false;
    // Copied under the lock, so the caller's string doesn't depend on the table afterwards.
    if (out) *out = s->text;
    return true;
}

std::span<const uint8_t> find_rcdata(Instance module, uint32_t id, uint16_t language) {
    if (module == 0) return {};
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const ResData* d = best_entry<ResData>(module, id, language, rcdata_of, &Registered::rcdata_sorted,
                                           [](const ResData& e) { return e.data && e.size > 0; });
    if (!d) return {};
    // No copy is made: the span views the table's own bytes and is good only as long as they stay
    // in memory.
    return std::span<const uint8_t>(d->data, d->size);
}

}  // namespace plat
