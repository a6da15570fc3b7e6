/*
 * Runs the network tests and holds the simpler ones. CreateRecord builds a test's parameters and
 * its record; Execute then runs RunLoop, which calls BeforeAttempt and Check until an attempt
 * passes, the retries run out or a stop is asked for. A Check starts with BeginCheck, which clears
 * the device's error code, and returns 1 for a pass or the 0 of Fail, which leaves a code on the
 * device for RunLoop to report.
 */
#include "net_test.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter_queries.h"
#include "net_helpers.h"
#include "net_ids.h"
#include "net_viewer.h"
#include "zvx_eng.h"

namespace {
std::atomic<NetworkTest*> g_current{nullptr};
}

NetworkTest* CurrentNetTest() { return g_current.load(); }

NetworkTest::NetworkTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device) {}

// The parameters must be added between Begin and End, which is why AddControls is called here and
// not by the derived classes. Each call stands before "&& result" so that it runs even after a
// failure. The test record is added in any case; the return value tells whether all parameters
// were.
bool NetworkTest::CreateRecord(const RecordFields& fields) {
    DiagnosticTest::CreateTestRecord();
    key2_ = fields.key2;
    displayMask_ = fields.displayMask;
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    retries_ = std::make_unique<ZVXSpinButton>(library, IDS_NET_PARAM_RETRIES);
    repeats_ = std::make_unique<ZVXSpinButton>(library, IDS_NET_PARAM_REPEATS);
    bool result = parameters_->Begin(GetTestId());
    result = retries_->Add(IDS_NET_TEST_RETRIES, 0, 1, 10, 3, 3, 10, fields.displayMask) && result;
    result = repeats_->Add(IDS_NET_TEST_REPEATS, 0, 1, 50, 1, 1, 10, fields.displayMask) && result;
    result = AddControls() && result;
    result = parameters_->End() && result;

    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kNetCategory;
    record.UserLevelMask = fields.userLevels;
    record.QuickTest = 0;
    record.LongTest = fields.longTest;
    record.MultiThreadTest = static_cast<uint8_t>(fields.multithread);
    // A negative offset is not stored, as the record's field is unsigned.
    if (parameters_->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(parameters_->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return result;
}

void NetworkTest::BeginCheck() {
    g_current = this;
    GetNetDevice()->SetErrorCode(0);
}

// Returns 0, the failing result, so that a check can end with "return Fail(code)".
int32_t NetworkTest::Fail(uint32_t code) {
    GetNetDevice()->SetErrorCode(code);
    return 0;
}

bool NetworkTest::Execute(plat::Window window, int32_t recordNumber) {
    RunLoop(window, recordNumber);
    FreeMessageArea();
    return true;
}

void NetworkTest::RunLoop(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The fallbacks equal the spin buttons' starting values and serve a test whose record was not
    // created.
    const int32_t retries = retries_ ? retries_->GetValue() : 3;
    const int32_t repeats = repeats_ ? repeats_->GetValue() : 1;
    char text[kNetTextSize * 2] = {};
    GetLibrary()->LoadModuleString(IDS_NET_TESTING, text, kNetTextSize);
    std::strncat(text, GetMsgEx(GetDevice()->GetTitleHandle()), kNetTextSize - 1);
    PostStatusLine(text, displayMask_, true);

    int32_t result = 0;
    uint16_t code = 0;
    // Retries come on top of the first attempt: 3 retries allow 4 attempts. An attempt passes only
    // if all its repeats do, and the first failed repeat ends it. Any result but 0 ends the loop.
    for (int32_t attempt = 0; attempt <= retries && result == 0;) {
        ReportProgress(attempt, 0, retries + 1);
        BeforeAttempt(attempt);
        for (int32_t r = 0; r < repeats; ++r) {
            result = Check();
            // A stop request lets the attempt's remaining checks run.
            if (CheckTerminate()) result = 2;
            if (result == 0) {
                // Saved now because the next check clears the device's code; the report uses the
                // last failure's.
                code = GetNetDevice()->GetErrorCode();
                break;
            }
        }
        if (result == 0) ++attempt;
    }
    if (result == 2) {
        PostStatusLineId(IDS_NET_ABORTED, displayMask_, true);
        PostTestAborted();
    } else if (result == 1) {
        PostStatusLineId(IDS_NET_COMPLETE, displayMask_, true);
        ReportProgress(100, 0, 100);
        PostTestPassed();
    } else {
        ReportResult(0, kNetErrorFamily, key2_, code);
    }
    // The statistics after the loop tell a failed run by the code left.
    GetNetDevice()->SetErrorCode(result == 0 ? code : 0);
}

bool NetBISTTest::CreateTestRecord() { return CreateRecord({5, 0xFFFFFFFFu, 1, 0, kNetAllLevels}); }

int32_t NetBISTTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    const net::NetOsVersion os = net::NetOsVersion::Current();
    // Only NT 4.0 and Windows 9x are looked at; other systems pass here without a check.
    if (!os.IsNT4() && !os.IsWin9x()) return 1;
    bool problem = false, present = false;
    // Not being able to read the state, or finding the device absent, fails just as a reported
    // problem does.
    if (!ReadNetDeviceProblem(*a, os, &problem, &present) || !present || problem) return Fail();
    return 1;
}

bool NetIRQTest::CreateTestRecord() { return CreateRecord({4, 0xFFFFFFFFu, 1, 1, kNetAllLevels}); }

int32_t NetIRQTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    // An adapter passes when its record holds any interrupt text; the interrupt itself is not
    // triggered.
    return a && a->interrupt_text[0] ? 1 : Fail();
}

bool NetCableTest::CreateTestRecord() { return CreateRecord({14, 0xFFFFFFFFu, 1, 0, kNetAllLevels}); }

void NetCableTest::BeforeAttempt(int32_t attempt) {
    // The first attempt runs without asking; the prompt to attach the cable comes only before a
    // retry.
    if (attempt > 0) PromptOkId(IDS_NET_ATTACH_CABLE);
}

int32_t NetCableTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    // Without the cable flag the test passes before any query is made.
    if (!a->cable) return 1;
    if (net::NetOsVersion::Current().IsWin9x()) return Fail();
    net::AdapterQueries q(a->ndis_name);
    // The record is updated too, so its connected state follows this check. An adapter that cannot
    // be opened counts as not connected.
    a->connected = q.open() && q.Connected();
    return a->connected ? 1 : Fail();
}

bool NetSpeedTest::CreateTestRecord() { return CreateRecord({15, 0xFFFFFFFFu, 1, 0, kNetAllLevels}); }

bool NetSpeedTest::AddControls() {
    speed_ = std::make_unique<ZVXEditText>(GetLibrary(), IDS_KEY_NET_SPEED);
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    const std::string mbps = std::to_string(a ? a->link_speed / 10000 : 0);
    return speed_->Add(IDS_NET_SPEED_TITLE, mbps.c_str(), kNetAllLevels, 0);
}

int32_t NetSpeedTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a || net::NetOsVersion::Current().IsWin9x()) return Fail();
    net::AdapterQueries q(a->ndis_name);
    if (q.open()) a->link_speed = q.LinkSpeed();
    // Text that is not a number reads as 0, which matches only a link below 1 megabit.
    const long wanted = speed_ ? std::strtol(speed_->GetText(), nullptr, 10) : 0;
    return wanted == static_cast<long>(a->link_speed / 10000) ? 1 : Fail();
}

bool NetLEDTest::CreateTestRecord() { return CreateRecord({13, 0xFFFFFFFFu, 0, 0, kNetAllLevels}); }

int32_t NetLEDTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    // The prompt comes before the echoes so that the user is already watching when the traffic
    // starts.
    PromptOkId(IDS_NET_LED_WATCH);
    // Off this machine only to the test network the settings name: the DHCP
    // server when they allow it, else the echo target (loopback by default).
    const net::NetSettings settings = net::NetSettings::read();
    // Trailing blanks are removed so that a blank-padded or all-blank address is not taken as a
    // target.
    std::string target = a->dhcp_server.first().address;
    while (!target.empty() && target.back() == ' ') target.pop_back();
    if (!settings.echo_dhcp || target.empty()) target = settings.echo_target();
    // A loopback target gets no source address; any other is sent from the adapter's first
    // address, so that its traffic is tied to the adapter under test.
    const bool local = target.rfind("127.", 0) == 0;
    net::SendRawEcho(kNetLedEchoes, target, local ? nullptr : a->ip.first().address, 200);
    // Only a clear No fails the test; every other answer passes.
    return PromptYesNoId(IDS_NET_LED_QUESTION, true) == kNetAnswerNo ? Fail() : 1;
}
