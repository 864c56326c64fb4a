// placeholder, replaced below
namespace nebula { void MainMenuPlaceholder() {} }
