#include "modem_connection.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/clock.h"

namespace {

constexpr uint32_t kDataSizes[] = {2048, 4096, 8192, 16384, 32768};
constexpr uint32_t kPacketSizes[] = {16, 32, 64, 128, 256};

}  // namespace

bool ModemConnectTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    return true;
}

bool ModemConnectTest::CreateConnectRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddConnectControls() && result;
    result = parameters_->End() && result;
    Register(kModemTechnicalLevels, false, 0, parameters_->GetOffset());
    return result;
}

bool ModemConnectTest::AddConnectControls() {
    DiagnosticLibrary* lib = GetLibrary();
    bool result = AddSpin(packetErrors, IDS_PARAM_PACKET_ERR, IDS_PARAM_TITLE_PACKET_ERR, 0, 10, 2);
    data = std::make_unique<ZVXComboBox>(lib, IDS_PARAM_DATA);
    result = data->Begin(TitleHandle(IDS_PARAM_TITLE_DATA), kModemAllLevels) && result;
    for (size_t i = 0; i < dataItems.size(); ++i) {
        dataItems[i] = std::make_unique<ZVXItemText>(lib, IDS_PARAM_DATA_2048 + uint32_t(i));
        const uint8_t selected = kDataSizes[i] == 8192 ? 1 : 0;
        result = dataItems[i]->Add(TitleHandle(IDS_DATA_2048 + uint32_t(i)), selected, selected, kModemAllLevels) && result;
    }
    result = data->End() && result;
    packetSize = std::make_unique<ZVXComboBox>(lib, IDS_PARAM_PKTSIZE);
    result = packetSize->Begin(TitleHandle(IDS_PARAM_TITLE_PKTSIZE), kModemAllLevels) && result;
    for (size_t i = 0; i < sizeItems.size(); ++i) {
        sizeItems[i] = std::make_unique<ZVXItemText>(lib, IDS_PARAM_SIZE_16 + uint32_t(i));
        result = sizeItems[i]->Add(TitleHandle(IDS_SIZE_16 + uint32_t(i)), 0, 0, kModemAllLevels) && result;
    }
    return packetSize->End() && result;
}

uint32_t ModemConnectTest::GetDataSize() const {
    for (size_t i = dataItems.size(); i-- > 1;)
        if (dataItems[i] && dataItems[i]->IsSelected() > 0) return kDataSizes[i];
    return kDataSizes[0];
}

uint32_t ModemConnectTest::GetPacketSize() const {
    for (size_t i = sizeItems.size(); i-- > 1;)
        if (sizeItems[i] && sizeItems[i]->IsSelected() > 0) return kPacketSizes[i];
    return kPacketSizes[0];
}

bool ModemConnectTest::CheckConnect(const char* reply, uint32_t expected, uint16_t* code, bool verifyRate) {
    if (!std::strstr(reply, "CONNECT")) {
        *code = 1;
        return false;
    }
    const uint32_t rate = GetConnectRate(reply, expected);
    if (verifyRate && rate < expected) {
        *code = 2;
        char line[128];
        std::snprintf(line, sizeof line, Text(IDS_BAUD_ERROR).c_str(), expected, rate);
        LogMessage(GetLibrary(), line, kModemAllLevels);
        return false;
    }
    return true;
}

std::string ModemConnectTest::MakePacket(uint32_t size) {
    static std::minstd_rand generator;
    if (seed_) generator.seed(seed_ + plat::tick_count()), seed_ = 0;
    std::string packet(size, 'b');
    for (char& c : packet) c = char(generator() % 24 + 98);
    return packet;
}

int32_t ModemConnectTest::RunPackets(const std::string& label, bool forcedStatus,
                                     const std::function<std::string(const std::string&)>& exchange, uint16_t* code) {
    const uint32_t size = GetPacketSize(), count = GetDataSize() / size;
    const int32_t allowed = GetAllowedPacketErrors();
    int32_t errors = 0;
    for (uint32_t sent = 0; sent < count; ++sent) {
        const std::string packet = MakePacket(size);
        const std::string back = exchange(packet).substr(0, size);
        if (back != packet) {
            if (++errors > allowed) {
                *code = 3;
                return 0;
            }
            continue;
        }
        char status[160];
        std::snprintf(status, sizeof status, "%s %u%s", label.c_str(), size * (sent + 1),
                      Text(IDS_BYTES).c_str());
        PostStatusLine(status, kModemAllLevels, forcedStatus);
        ReportProgress(sent + 1, 0, count);
        if (CheckTerminate()) return -1;
    }
    return 1;
}
