#pragma once
#include "centre_writer.hpp"

namespace quorva {
struct AppState;
}

// Three years of WhatsApp buttons clicked on the large centre: about 20,000 absence messages and
// 8,000 fee reminders, written as opening a message writes them.
namespace quorva::bench {

void add_whatsapp_openings(AppState& state, const CentreShape& shape, const WrittenCentre& written);

}  // namespace quorva::bench
