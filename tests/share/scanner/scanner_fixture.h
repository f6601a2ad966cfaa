// A link to a fresh virtual BC125AT, for the scanner's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_print.h"
#include "share/scanner/link.h"
#include "tools/virtual_scanner/virtual_scanner.h"

class ScannerFixture : public ::testing::Test {
  protected:
    // Short waits: a silent scanner costs the test two of them.
    static constexpr int kTimeoutMs = 60;

    scanner::Outcome connect() { return scanner::connect({radio.path(), kTimeoutMs}, &link); }

    // The commands the scanner got of one kind ("CIN," with nine fields is a set).
    int count_sets() const {
        int n = 0;
        for (const std::string& c : radio.commands())
            n += c.rfind("CIN,", 0) == 0 && std::count(c.begin(), c.end(), ',') == 8;
        return n;
    }
    int count_of(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : radio.commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    vscan::VirtualScanner radio;
    scanner::Link link;
};
