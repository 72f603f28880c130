#ifndef VEXA_DB_PLACEMETRICS_H
#define VEXA_DB_PLACEMETRICS_H

#include <boost/timer/timer.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

class AlgoDB;

/// The measurements of one point of a run.
class PlaceMetrics {
public:
    PlaceMetrics() { cpuTimes.clear(); }

    /// Improvement of value over base, in percent.
    double getImprove(double value, double base) const;
    void print(AlgoDB const& db) const;

    std::string name;
    int64_t maxDisp = 0;
    int64_t totalDisp = 0;
    int64_t hpwlFast = 0;
    int64_t hpwlSlow = 0;
    int64_t ignoredNetsHpwl = 0;
    double shpwlFast = 0;
    double shpwlSlow = 0;
    double abu[2] = {0, 0};
    std::vector<double> abuPerGamma[2];
    double apu[2] = {0, 0};
    std::vector<double> apuPerGamma[2];
    double ppr = 0;
    std::vector<double> pprPerGamma;
    boost::timer::cpu_times cpuTimes;
};

}  // namespace vexa

#endif
