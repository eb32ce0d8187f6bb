import { BrandMark } from '../shared/BrandMark';

/** The operator console; its sections come later. */
export function AdminApp() {
  return (
    <div className="admin-shell">
      <header className="admin-head">
        <BrandMark size={36} />
        <h1>Corvane Inbox</h1>
      </header>
      <p className="admin-empty">运营后台正在建设中。</p>
    </div>
  );
}
