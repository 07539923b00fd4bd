// placeholder so the window library is never empty
namespace tebrin_app_anchor { int anchor = 0; }
