// The data-source listing of the data-access library, read from the
// platform configuration.
#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "qxdac.h"

namespace {

struct SourceRow {
    QxbString name, connection, driver, description;
};

const char* const kColumns[] = {"NAME", "CONNECTION", "DRIVER", "DESCRIPTION"};
constexpr int kColumnCount = 4;

// Rows are copied when the listing opens, so a reader does not depend on
// the configuration object staying unchanged.
class SourceReader : public DataAccessReader {
public:
    explicit SourceReader(std::vector<SourceRow> rows) : rows_(std::move(rows)) {}
    int fetch() override {
        if (next_ >= rows_.size()) return 1;
        current_ = &rows_[next_++];
        return 0;
    }
    int getColumnCount() override { return kColumnCount; }
    bool getColumnName(QxbString* name, int column) override {
        if (name == nullptr || column < 0 || column >= kColumnCount) return false;
        name->assign(kColumns[column]);
        return true;
    }
    bool getValue(QxbDatavar* value, int column) override {
        if (value == nullptr || current_ == nullptr || column < 0 || column >= kColumnCount) return false;
        const QxbString* fields[] = {&current_->name, &current_->connection, &current_->driver,
                                     &current_->description};
        value->assign(*fields[column]);
        return true;
    }
    void release() override { delete this; }

private:
    std::vector<SourceRow> rows_;
    std::size_t next_ = 0;
    const SourceRow* current_ = nullptr;
};

class Source : public DataAccessSource {
public:
    DataAccessReader* listSources(int kind, int /*reserved*/) override {
        if (kind != DAC_LIST_DATA_SOURCES) {
            error_ = qxbStringFormat("Unknown data-access listing kind %d", kind);
            return nullptr;
        }
        QxbConfigOptions* options = qxbGetConfigOptions(QxbString());
        if (options == nullptr) {
            error_ = qxbGetConfigError();
            return nullptr;
        }
        std::vector<SourceRow> rows;
        const int count = options->dataSourceCount();
        for (int i = 0; i < count; ++i) {
            SourceRow row;
            QxbString connection;
            if (!options->dataSource(i, &row.name, &connection, &row.driver, &row.description)) continue;
            row.connection = QxbString(dacMaskConnection(connection.str()));
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end(),
                  [](const SourceRow& a, const SourceRow& b) { return a.name.str() < b.name.str(); });
        DataAccessReader* reader = new (std::nothrow) SourceReader(std::move(rows));
        if (reader == nullptr) error_.assign("Out of memory while listing data sources");
        return reader;
    }
    bool getLastError(QxbString* text) override {
        if (text == nullptr) return false;
        *text = error_;
        return true;
    }
    void release() override { delete this; }

private:
    QxbString error_;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "scheme://user:secret@host" -> "scheme://user:****@host", for every
// connection string in the text (each ends at a blank).
void maskUserInfo(std::string& text) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string::npos) return;
        const std::size_t start = scheme + 3;
        from = start;
        std::size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::size_t at = text.find('@', start);
        const std::size_t slash = text.find('/', start);
        if (at == std::string::npos || at >= end || (slash != std::string::npos && slash < at)) continue;
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos || colon > at) continue;
        text.replace(colon + 1, at - colon - 1, "****");
    }
}

// "...;password=secret;..." and "pwd=secret" -> "****"
void maskKeyValues(std::string& text) {
    for (const char* key : {"password=", "pwd="}) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t hit = lower(text).find(key, from);
            if (hit == std::string::npos) break;
            const std::size_t value = hit + std::char_traits<char>::length(key);
            std::size_t end = text.find_first_of("; &\"'", value);  // a quote closes a quoted string
            if (end == std::string::npos) end = text.size();
            text.replace(value, end - value, "****");
            from = value + 4;
        }
    }
}

}  // namespace

DataAccessSource* dacCreateDataSource(int /*reserved*/) { return new (std::nothrow) Source(); }

std::string dacMaskConnection(const std::string& connection) {
    std::string masked = connection;
    maskUserInfo(masked);
    maskKeyValues(masked);
    return masked;
}
