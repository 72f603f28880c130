#ifndef VEXA_DB_METRICSWRITER_H
#define VEXA_DB_METRICSWRITER_H

#include <fstream>
#include <string>
#include <vector>

#include "vexa/db/BenchMetrics.h"
#include "vexa/db/PlaceMetrics.h"

namespace vexa {

/// Writes the benchmark record and the metrics history as one HTML page; every data cell carries an id of
/// its key and the record's index so that scripts can read the page.
class MetricsWriter {
public:
    /// Stops the program when the file cannot be opened for writing.
    void printHtml(std::string const& fileName, BenchMetrics const& bench,
                   std::vector<PlaceMetrics> const& metrics) const;
    void printHtml(std::ofstream& os, BenchMetrics const& bench,
                   std::vector<PlaceMetrics> const& metrics) const;
    /// White for an improvement, red for a loss (and for NaN).
    std::string getColor(double improvement) const;
};

}  // namespace vexa

#endif
