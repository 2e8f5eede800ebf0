#pragma once
// Font setup shared by the canvas files (internal to StageView).

namespace stageview {

// Maps the name bar's face to an installed one; safe to call more than once.
void AliasNameBarFace();

}  // namespace stageview
