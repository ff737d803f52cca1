#include "shell/uyghur_font.h"

namespace zavlo {

void load_uyghur_font() {}

}  // namespace zavlo
