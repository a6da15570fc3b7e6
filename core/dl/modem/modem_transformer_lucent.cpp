/*
 * Replaces the attempt of the transformer test with one that reads an energy value from the modem
 * and passes when it lies within a fixed band.
 */
#include "modem_transformer_lucent.h"

#include <cstdio>

// Text comparison orders four-digit upper-case hex as numbers would; both ends belong to the band.
bool EnergyInBand(const std::string& energy) { return energy >= "0E80" && energy <= "1980"; }

bool ModemTransformerTestLucent::RunAttempt(uint16_t* code) {
    Command(kFactoryProfile);
    Sleep(100);
    PostStatusLineId(IDS_GENERATING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0005,1FFF&&R0006,C893&&R0011,000A\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0017,0000&&R001C,C893&&R0026,0005\r\n");
    Sleep(100);
    Command("ate0h1\r\n");
    Sleep(500);
    PostStatusLineId(IDS_DETECTING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0079,0001&&R007A,0007&&C18,0000\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0079,0001&&R007A,0008&&C18,0000\r\n");
    Sleep(100);
    const std::string reply = Command("AT&&R003E\r\n");
    Sleep(2000);
    // Skips the two characters before the value, so "\r\n1200" yields "1200"; a reply of two
    // characters or fewer yields an empty text, which EnergyInBand rejects.
    const std::string energy = reply.size() > 2 ? reply.substr(2, 4) : "";
    char line[64];
    std::snprintf(line, sizeof line, "Received In-band energy %s", energy.c_str());
    PostStatusTty(line, kModemDetailMask);
    const bool detected = EnergyInBand(energy);
    if (!detected) *code = 7;
    Command("ate0h0\r\n");
    Sleep(2000);
    return detected;
}
