/** The small balance-alert window's content. */
export function BalanceAlertView() {
  return (
    <div className="balance-alert-view">
      <p>余额提醒</p>
    </div>
  );
}
