// Placeholder so the library has a source until its code lands.
namespace { [[maybe_unused]] int placeholder_kit_placeholder_cpp = 0; }
