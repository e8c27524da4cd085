#pragma once
// Throws a switch of the test converter once `after` frames of the spare's application
// section have left it, and throws it back `forMs` later; from a thread of its own, while
// the run keeps the test's thread.
#include "cansim/converterscope.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// Byte 0 to 3 of the block download that starts the spare's section: index 0x1F50, sub 6.
inline const QByteArray kSectionInitiate = QByteArray::fromHex("c6501f06");

class SwitchInSection {
public:
    using Throw = std::function<void(cansim::ConverterScope&)>;
    SwitchInSection(cansim::ConverterScope& converter, int after, int forMs, Throw on, Throw off)
        : m_thread([this, &converter, after, forMs, on, off] {
              while (!m_stop) {
                  const QList<QCanBusFrame> sent = converter.traffic().sent();
                  qsizetype at = -1;
                  for (qsizetype i = 0; i < sent.size() && at < 0; ++i)
                      if (sent[i].payload().startsWith(kSectionInitiate)) at = i;
                  if (at >= 0 && sent.size() >= at + after && converter.device()) break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              if (m_stop) return;
              on(converter);
              thrown = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(forMs));
              off(converter);
          }) {}
    ~SwitchInSection() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<bool> thrown{false};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace e2e
