// The front end's side of a test's window messages, without a window: reads
// each area message's slot as the Status page does, answers it, keeps the
// test window and exclusive lock, and releases the slot. Every message is
// recorded in arrival order. The double's window belongs to the thread that
// made it, which must pump (run_until) for the module's tests to go on.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dl_message_area.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/windows.h"
#include "zvx_util.h"

namespace fwtest {

struct Received {
    uint32_t message = 0;
    uint32_t wparam = 0;
    int32_t lparam = 0;
    bool area = false;       // wParam an area handle, lParam its slot
    bool readable = false;   // the slot lay inside a lockable block
    int32_t owner = -1;
    int32_t marker = 0;      // the answer field as the message arrived
    uint8_t span = 0;
    std::string text;        // text messages; the prompt of an input box
    std::vector<uint8_t> data;  // data messages: the whole run of the span
    std::string source;      // the module name of slot 0
    std::optional<int32_t> answer;  // written into the slot
    size_t handledWhileOpen = 0;    // messages handled while a held prompt was open
};

class FrontEndDouble {
public:
    FrontEndDouble() {
        window_ = plat::create_window([this](const plat::WindowMessage& m) { return Handle(m); });
    }
    ~FrontEndDouble() { plat::destroy_window(window_); }
    FrontEndDouble(const FrontEndDouble&) = delete;
    FrontEndDouble& operator=(const FrontEndDouble&) = delete;

    plat::Window window() const { return window_; }

    // Answers of the operator, message by message, used in order; without
    // one a prompt takes the headless answer (No, Cancel, OK, digit 0). A
    // prompt with a hold stays open (pumping, as a modal box does) until that
    // many further messages have been handled.
    void script(uint32_t message, int32_t answer, size_t hold = 0) { script_[message].push_back({answer, hold}); }
    // The operator of a prompt kind, who watches the machine: asked when
    // such a prompt arrives and again at every pump while it gives no
    // answer, so the prompt stays open until the operator acts. It comes
    // before the scripted answers.
    using Operator = std::function<std::optional<int32_t>(const Received&)>;
    void operate(uint32_t message, Operator op) { operators_[message] = std::move(op); }
    // Runs once the prompt the operator is answering has been released: a
    // stop requested before that could free the message area under the
    // answer.
    void after_answer(std::function<void()> action) { after_.push_back(std::move(action)); }
    // The text the operator types into the next input boxes.
    void script_input(std::string text) { input_.push_back(std::move(text)); }
    // The error list the front end keeps: an entry is a warning or an error.
    int32_t add_list_error(bool warning) {
        list_.push_back(warning);
        return static_cast<int32_t>(list_.size() - 1);
    }
    // Tells a serialised error object's warning from an error; nullopt: not
    // understood (the slot is released unanswered). Errors by default.
    std::function<std::optional<bool>(const std::vector<uint8_t>&)> classify = [](const std::vector<uint8_t>&) {
        return std::optional<bool>(false);
    };
    // The next count requests of a lock (9067 or 9073) are refused, as when
    // another test holds it.
    void refuse_next(uint32_t message, int count) { refusals_[message] = count; }
    void set_record_count(int32_t count) { records_ = count; }
    void hold_test_window(int32_t owner) {
        testWindow_ = true;
        windowHolders_.insert(owner);
    }
    bool exclusive_held() const { return exclusive_; }
    bool test_window_held() const { return testWindow_; }

    // Pumps until the thread has ended (then once more), waiting for
    // messages in between.
    void run_until_ended(plat::Handle thread) {
        while (plat::wait_for(thread, 0) != plat::kWaitObject0) pump_a_while();
        plat::pump_messages();
    }

    const std::vector<Received>& received() const { return received_; }
    std::vector<uint32_t> numbers() const {
        std::vector<uint32_t> n;
        for (const Received& r : received_) n.push_back(r.message);
        return n;
    }
    std::vector<Received> of(uint32_t message) const {
        std::vector<Received> found;
        for (const Received& r : received_)
            if (r.message == message) found.push_back(r);
        return found;
    }

private:
    static bool is_area_message(uint32_t m) {
        switch (m) {
        case WM_DL_PROGRESS: case WM_DL_TEST_PASSED: case WM_DL_TEST_ABORTED: case WM_DL_TEST_LAUNCHED:
        case WM_DL_IDENTIFY_STATUS:
        case 9062: case 9063: case 9064: case 9065: case 9066: case 9077: case 9084:  // the front end's own
            return false;
        default:
            return m >= WM_DL_STATUS_TTY && m <= 9091;
        }
    }
    static bool is_data_message(uint32_t m) {
        return m == WM_DL_ERROR || m == WM_DL_POWER_CYCLE_STATE || m == WM_DL_USER_INPUT_BOX ||
               m == WM_DL_SHUTDOWN_REQUEST;
    }

    bool refused(uint32_t message) {
        int& left = refusals_[message];
        if (left <= 0) return false;
        --left;
        return true;
    }

    // A manual clock moves only with the test's own sleeps, so waits for a
    // message then poll in real time.
    void pump_a_while() {
        if (!plat::wait_message(plat::clock().is_manual() ? 0 : 20))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        plat::pump_messages();
        serve_open_prompts();
    }

    // Prompts an operator has not answered yet: their slots stay pending.
    struct Open {
        size_t index;
        plat::MemHandle area;
        int64_t slot;
        uint32_t span;
    };
    void serve_open_prompts() {
        for (size_t k = 0; k < open_.size();) {
            const Open o = open_[k];
            const std::optional<int32_t> answer = operators_[received_[o.index].message](received_[o.index]);
            if (!answer) {
                ++k;
                continue;
            }
            open_.erase(open_.begin() + static_cast<long>(k));
            auto* block = static_cast<uint8_t*>(plat::mem_lock(o.area));
            if (!block) continue;
            release(block + o.slot * kMessageAreaSlotSize, o.span, answer);
            plat::mem_unlock(o.area);
            received_[o.index].answer = answer;
        }
    }
    static bool is_prompt(uint32_t m) {
        return m == WM_DL_PROMPT_YES_NO || m == WM_DL_PROMPT_CANCEL_RETRY_ABORT || m == WM_DL_PROMPT_OK ||
               m == WM_DL_PROMPT_NUMBER;
    }
    // Later slots of the span first and the head's flag last: the test
    // may reuse the slots the moment the head reads free.
    static void release(uint8_t* head, uint32_t span, std::optional<int32_t> answer) {
        for (uint32_t k = span; k-- > 1;) {
            uint8_t* s = head + k * kMessageAreaSlotSize;
            __atomic_store_n(s + 5, uint8_t{1}, __ATOMIC_RELAXED);
            __atomic_store_n(s, uint8_t{0}, __ATOMIC_RELEASE);
        }
        if (answer) std::memcpy(head + 1, &*answer, 4);
        __atomic_store_n(head + 5, uint8_t{1}, __ATOMIC_RELAXED);
        __atomic_store_n(head, uint8_t{0}, __ATOMIC_RELEASE);
    }

    struct Scripted {
        int32_t answer;
        size_t hold;
    };

    Scripted scripted(uint32_t message, int32_t headless) {
        auto& queue = script_[message];
        if (queue.empty()) return {headless, 0};
        const Scripted a = queue.front();
        queue.pop_front();
        return a;
    }

    // A modal window pumps while it is open, so other messages are handled
    // meanwhile. Bounded so that a test that never posts again still ends.
    size_t keep_open(size_t want) {
        if (!want) return 0;
        const size_t start = received_.size();
        for (int round = 0; received_.size() - start < want && round < 50000; ++round) pump_a_while();
        return received_.size() - start;
    }

    int32_t Handle(const plat::WindowMessage& m) {
        Received r;
        r.message = m.message;
        r.wparam = m.wparam;
        r.lparam = m.lparam;
        r.area = is_area_message(m.message);
        // Texts may also come as a message handle in lParam.
        if ((m.message == WM_DL_STATUS_TTY || m.message == WM_DL_LOG_TEXT) && m.wparam == 0) {
            r.area = false;
            const char* text = GetMsgEx(m.lparam);
            r.text = text ? text : "";
        }
        if (!r.area) {
            received_.push_back(r);
            return 1;
        }
        const size_t index = received_.size();
        received_.push_back(r);
        auto* block = static_cast<uint8_t*>(plat::mem_lock(m.wparam));
        if (!block) return 1;
        const size_t size = plat::mem_size(m.wparam);
        const int64_t slot = m.lparam;
        if (slot < 0 || static_cast<uint64_t>(slot + 1) * kMessageAreaSlotSize > size) {
            plat::mem_unlock(m.wparam);
            return 1;
        }
        uint8_t* head = block + slot * kMessageAreaSlotSize;
        Received& got = received_[index];
        got.readable = true;
        std::memcpy(&got.marker, head + 1, 4);
        std::memcpy(&got.owner, head + 6, 4);
        got.span = head[5];
        got.source.assign(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 523));
        const uint32_t slots = static_cast<uint32_t>(size / kMessageAreaSlotSize);
        const uint32_t span = std::max<uint32_t>(1, std::min<uint32_t>(got.span, slots - static_cast<uint32_t>(slot)));
        const uint8_t* payload = head + kMessageHeaderSize;
        if (is_data_message(m.message))
            got.data.assign(payload, payload + span * kMessageAreaSlotSize - kMessageHeaderSize);
        else
            got.text.assign(reinterpret_cast<const char*>(payload),
                            strnlen(reinterpret_cast<const char*>(payload), kMessagePayloadSize));

        if (is_prompt(m.message) && operators_.count(m.message)) {
            const std::optional<int32_t> acted = operators_[m.message](received_[index]);
            if (!acted) {
                open_.push_back({index, m.wparam, slot, span});
                plat::mem_unlock(m.wparam);
                return 1;
            }
            release(head, span, acted);
            plat::mem_unlock(m.wparam);
            received_[index].answer = acted;
            std::vector<std::function<void()>> after;
            after.swap(after_);
            for (const auto& action : after) action();
            return 1;
        }
        // An answer may pump a modal window's loop, in which the test can
        // end and free its message area: look the block up again after it.
        plat::mem_unlock(m.wparam);
        std::optional<int32_t> answer = Answer(index);
        received_[index].answer = answer;
        block = static_cast<uint8_t*>(plat::mem_lock(m.wparam));
        if (!block) return 1;
        release(block + slot * kMessageAreaSlotSize, span, answer);
        plat::mem_unlock(m.wparam);
        return 1;
    }

    // The front end's answer to the message at index; nullopt for none.
    std::optional<int32_t> Answer(size_t index) {
        const Received r = received_[index];
        auto open_prompt = [&](int32_t headless) {
            const Scripted a = scripted(r.message, headless);
            received_[index].handledWhileOpen = keep_open(a.hold);
            return a.answer;
        };
        switch (r.message) {
        case WM_DL_PROMPT_YES_NO: return open_prompt(kAnswerNo);
        case WM_DL_PROMPT_CANCEL_RETRY_ABORT: return open_prompt(kAnswerCancel);
        case WM_DL_PROMPT_OK: return open_prompt(kAnswerOk);
        case WM_DL_PROMPT_NUMBER: return open_prompt(0);
        case WM_DL_ACQUIRE_TEST_WINDOW:
            if (refused(r.message) || testWindow_ || exclusive_) return kAnswerNo;
            testWindow_ = true;
            windowHolders_.insert(r.owner);
            return kAnswerYes;
        case WM_DL_RELEASE_TEST_WINDOW:
            testWindow_ = false;
            windowHolders_.erase(r.owner);
            return std::nullopt;
        case WM_DL_ACQUIRE_EXCLUSIVE:
            if (refused(r.message) || exclusive_ || (testWindow_ && !windowHolders_.count(r.owner)))
                return kAnswerNo;
            exclusive_ = true;
            return kAnswerYes;
        case WM_DL_RELEASE_EXCLUSIVE:
            exclusive_ = false;
            return std::nullopt;
        case WM_DL_ERROR: {
            if (r.owner < 0 || r.owner >= records_) return std::nullopt;
            std::optional<bool> warning;
            if (r.marker == kDataMarkerFourBytes) {
                int32_t at = -1;
                std::memcpy(&at, r.data.data(), 4);
                if (at >= 0 && static_cast<size_t>(at) < list_.size()) warning = list_[static_cast<size_t>(at)];
            } else {
                warning = classify(r.data);
            }
            if (!warning) return std::nullopt;
            return *warning ? kAnswerWarning : kAnswerAbort;
        }
        case WM_DL_USER_INPUT_BOX: {
            UserInputBoxData box;
            std::memcpy(&box, r.data.data(), sizeof box);
            if (!box.prompt) return std::nullopt;
            const char* prompt = plat::from_low_addr<const char>(box.prompt);
            received_[index].text.assign(prompt, strnlen(prompt, 4096));
            std::string typed;
            if (!input_.empty()) {
                typed = input_.front();
                input_.pop_front();
            }
            const size_t max = box.maxChars > 0 ? static_cast<size_t>(box.maxChars) : 0;
            if (typed.size() > max) typed.resize(max);
            if (box.answer) std::memcpy(plat::from_low_addr<char>(box.answer), typed.c_str(), typed.size() + 1);
            return std::nullopt;
        }
        default:
            return std::nullopt;  // texts, the power-cycle state, shut-down: released only
        }
    }

    plat::Window window_ = 0;
    std::vector<Received> received_;
    std::map<uint32_t, std::deque<Scripted>> script_;
    std::map<uint32_t, Operator> operators_;
    std::vector<std::function<void()>> after_;
    std::vector<Open> open_;
    std::map<uint32_t, int> refusals_;
    std::deque<std::string> input_;
    std::vector<bool> list_;
    int32_t records_ = 100;
    bool testWindow_ = false;
    bool exclusive_ = false;
    std::set<int32_t> windowHolders_;
};

}  // namespace fwtest
